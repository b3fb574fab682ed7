/*
 * Passes filled blocks from one filler to a consumer through a queue and hands the emptied buffers
 * back for reuse. TakeBlock, Give and Finish run on the filler's side and Run on the pipeline's
 * thread. While that thread runs, lock_ guards both lists and the stop flags, and changed_ signals
 * in both directions. refused_ stays outside the lock: the filler's side touches it only when no
 * thread is running.
 */
#include "base/sha256_pipeline.h"

#include <algorithm>
#include <utility>

namespace orv {

DigestPipeline::DigestPipeline(Consumer consumer, std::size_t blockSize, std::size_t blockCount, Mode mode)
    : consumer_(std::move(consumer)),
      blockSize_(std::max<std::size_t>(blockSize, 1)),
      blockCount_(std::max<std::size_t>(blockCount, 2)),
      inline_(mode == Mode::kInline) {}

DigestPipeline::~DigestPipeline() { Stop(false); }

std::vector<char> DigestPipeline::TakeBlock() {
  std::unique_lock<std::mutex> hold(lock_);
  if (free_.empty() && blocksMade_ < blockCount_) {
    ++blocksMade_;
    hold.unlock();
    std::vector<char> block;
    block.reserve(blockSize_);
    return block;
  }
  // Without a thread every block given is back at once, so this never waits then.
  changed_.wait(hold, [this] { return !free_.empty(); });
  std::vector<char> block = std::move(free_.back());
  free_.pop_back();
  return block;
}

void DigestPipeline::Give(std::vector<char> block) {
  if (!thread_.joinable() && !inline_) {
    // Clears what an earlier Stop left set, else the new thread would return at once.
    stopping_ = false;
    drain_ = false;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (...) {
      inline_ = true;  // no thread to be had: the blocks are digested here
    }
  }
  if (!thread_.joinable()) {
    Consume(block);
    block.clear();
    std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(std::move(block));
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    queued_.push_back(std::move(block));
  }
  changed_.notify_all();
}

bool DigestPipeline::Finish(std::vector<char> last) {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      queued_.push_back(std::move(last));
    }
    changed_.notify_all();
  } else {
    Consume(last);
  }
  Stop(true);
  // Stop has joined the thread, so its last write to refused_ is visible here. Clearing it lets
  // the next stream begin afresh.
  const bool digested = !refused_;
  refused_ = false;
  return digested;
}

void DigestPipeline::Abandon() {
  Stop(false);
  refused_ = false;
}

void DigestPipeline::Stop(bool drain) {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
      drain_ = drain;
    }
    changed_.notify_all();
    thread_.join();
  }
  std::lock_guard<std::mutex> hold(lock_);
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<std::vector<char>>().swap(queued_);
  std::vector<std::vector<char>>().swap(free_);
  blocksMade_ = 0;
}

bool DigestPipeline::Consume(const std::vector<char>& block) {
  if (refused_) return false;
  bool taken = false;
  try {
    taken = consumer_(std::string_view(block.data(), block.size()));
  } catch (...) {
    taken = false;  // nothing leaves the pipeline's thread
  }
  if (!taken) refused_ = true;
  return taken;
}

void DigestPipeline::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return stopping_ || !queued_.empty(); });
    // With drain_ set the thread leaves only once the queue is empty; without it, queued blocks
    // stay behind for Stop to free.
    if (stopping_ && (!drain_ || queued_.empty())) return;
    std::vector<char> block = std::move(queued_.front());
    queued_.erase(queued_.begin());
    hold.unlock();
    // Runs unlocked, so the filler can queue more meanwhile. Even a refused block goes on to
    // free_, or a filler waiting in TakeBlock would never wake.
    Consume(block);
    block.clear();
    hold.lock();
    free_.push_back(std::move(block));
    changed_.notify_all();
  }
}

}  // namespace orv
