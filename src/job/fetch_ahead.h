// Runs a list of tasks (file transfers) on up to N threads of its own, each
// task once, started in list order, while the caller takes their results in
// list order: the caller's view is that of tasks run one after another, and
// the time of each is hidden behind the ones before it. Platform-free.
//
// A task may be tied to an earlier one (`after`): it starts only once the
// caller has handed the earlier one back, for tasks that share a file.
// Each thread makes its own runner once (its own connection, say); a task
// runs on whichever thread takes it. When no thread can be had, the caller's
// own thread runs each task as it waits for it.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orv::job {

class FetchAhead {
 public:
  using Runner = std::function<void(std::size_t index)>;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // `after[i]` is an earlier index, or kNone. `stopped` is read before each
  // task starts: once it answers true, tasks that have not started never do
  // (they count as run, and their runner is never called).
  FetchAhead(std::vector<std::size_t> after, unsigned threads, std::function<Runner()> makeRunner,
             std::function<bool()> stopped);
  // Takes no further task and waits for the running ones.
  ~FetchAhead();
  FetchAhead(const FetchAhead&) = delete;
  FetchAhead& operator=(const FetchAhead&) = delete;

  // True once task `index` has run (or was skipped after a stop); otherwise
  // waits at most `timeout` and answers false.
  bool WaitFor(std::size_t index, std::chrono::milliseconds timeout);
  // The caller is done with task `index`: a task tied to it may start.
  void HandBack(std::size_t index);
  // How many threads run tasks; 0 when the caller's thread does.
  std::size_t Threads() const { return threads_.size(); }

 private:
  enum class State : unsigned char { kWaiting, kRunning, kRun, kSkipped };
  void Work(Runner runner);
  // Under the lock: the first task that may start now, or kNone.
  std::size_t NextStartable() const;
  bool AllTaken() const { return firstWaiting_ >= states_.size(); }
  void RunInline(std::size_t index);
  // Runs the task unless a stop came first (or there is no runner), then marks it run or skipped.
  void RunOrSkip(const Runner& runner, std::size_t index);

  std::vector<std::size_t> after_;
  std::function<bool()> stopped_;
  Runner inlineRunner_;  // when no thread could be had
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<State> states_;
  std::vector<bool> handedBack_;
  std::size_t firstWaiting_ = 0;  // every task before it has been taken
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace orv::job
