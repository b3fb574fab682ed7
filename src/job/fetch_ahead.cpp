/*
 * Workers claim tasks by changing states_ under lock_, run them with the lock released, then
 * record the end and signal changed_, the one condition that both the workers and the caller in
 * WaitFor sleep on. A tied task becomes startable only through HandBack, so a caller that waits
 * for it without handing back the earlier one keeps getting false. Without threads, WaitFor does
 * the work itself.
 */
#include "job/fetch_ahead.h"

namespace orv::job {

FetchAhead::FetchAhead(std::vector<std::size_t> after, unsigned threads, std::function<Runner()> makeRunner,
                       std::function<bool()> stopped)
    : after_(std::move(after)),
      stopped_(std::move(stopped)),
      states_(after_.size(), State::kWaiting),
      handedBack_(after_.size(), false) {
  // Zero threads counts as one, and there are never more threads than tasks: 8 threads for 3 tasks
  // gives 3, and an empty list gives none.
  const std::size_t wanted = std::min<std::size_t>(threads == 0 ? 1 : threads, after_.size());
  try {
    threads_.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
      // Made here, each used by its own thread only.
      Runner runner = makeRunner();
      threads_.emplace_back([this, runner = std::move(runner)]() mutable { Work(std::move(runner)); });
    }
  } catch (...) {
    // Fewer threads than asked for; none at all leaves the work to the caller.
  }
  if (threads_.empty() && !after_.empty()) {
    try {
      inlineRunner_ = makeRunner();
    } catch (...) {
      // Every task then counts as skipped.
    }
  }
}

FetchAhead::~FetchAhead() {
  {
    // Set under the lock so that a worker between testing its condition and falling asleep cannot
    // miss the wake-up, which would leave join waiting forever.
    const std::lock_guard guard(lock_);
    closing_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::size_t FetchAhead::NextStartable() const {
  for (std::size_t i = firstWaiting_; i < states_.size(); ++i) {
    if (states_[i] != State::kWaiting) continue;
    const std::size_t tie = after_[i];
    // A tie to itself or to a later task is ignored, since it could block for good. With ties
    // {kNone, 0, kNone} and task 0 not handed back, task 1 is passed over and task 2 starts.
    if (tie == kNone || tie >= i || handedBack_[tie]) return i;
  }
  return kNone;
}

void FetchAhead::Work(Runner runner) {
  for (;;) {
    std::size_t index = kNone;
    {
      std::unique_lock guard(lock_);
      // closing_ and AllTaken are tested first, so index is still kNone when either ends the wait,
      // and the worker leaves.
      changed_.wait(guard, [&] { return closing_ || AllTaken() || (index = NextStartable()) != kNone; });
      if (index == kNone) return;
      // Claimed under the same lock that chose it, so no two workers run one task.
      states_[index] = State::kRunning;
      while (firstWaiting_ < states_.size() && states_[firstWaiting_] != State::kWaiting) ++firstWaiting_;
    }
    RunOrSkip(runner, index);
    changed_.notify_all();
  }
}

void FetchAhead::RunOrSkip(const Runner& runner, std::size_t index) {
  const bool skip = !runner || (stopped_ && stopped_());
  if (!skip) {
    try {
      runner(index);
    } catch (...) {
      // The task's own result says what it reached.
    }
  }
  const std::lock_guard guard(lock_);
  states_[index] = skip ? State::kSkipped : State::kRun;
}

void FetchAhead::RunInline(std::size_t index) {
  {
    const std::lock_guard guard(lock_);
    // A second wait for the same task finds it taken and does not run it again.
    if (states_[index] != State::kWaiting) return;
    states_[index] = State::kRunning;
  }
  RunOrSkip(inlineRunner_, index);
}

bool FetchAhead::WaitFor(std::size_t index, std::chrono::milliseconds timeout) {
  if (index >= states_.size()) return true;
  // Here the timeout plays no part: the call returns once the task has ended.
  if (threads_.empty()) {
    RunInline(index);
    return true;
  }
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, timeout,
                           [&] { return states_[index] == State::kRun || states_[index] == State::kSkipped; });
}

void FetchAhead::HandBack(std::size_t index) {
  {
    const std::lock_guard guard(lock_);
    if (index >= handedBack_.size()) return;
    handedBack_[index] = true;
  }
  changed_.notify_all();
}

}  // namespace orv::job
