/*
 * Keeps one count of clean-ups under a mutex, raised before the worker thread starts, so that a
 * job calling WaitForStagingCleanup right after BeginStagingCleanup cannot slip past the deletion.
 */
#include "job/staging_cleanup.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orv::job {
namespace {

struct Cleanup {
  std::mutex lock;
  std::condition_variable done;
  int pending = 0;
};

Cleanup& State() {
  static Cleanup state;
  return state;
}

}  // namespace

void BeginStagingCleanup(std::function<void()> removeFolder) {
  {
    const std::lock_guard guard(State().lock);
    ++State().pending;
  }
  std::thread([work = std::move(removeFolder)] {
    try {
      if (work) work();
    } catch (...) {
      // A folder that cannot be removed is removed at the next chance.
    }
    // Reached after a throw too: without the decrement, waiting jobs would block for good.
    const std::lock_guard guard(State().lock);
    --State().pending;
    State().done.notify_all();
  }).detach();
}

void WaitForStagingCleanup() {
  std::unique_lock guard(State().lock);
  State().done.wait(guard, [] { return State().pending == 0; });
}

}  // namespace orv::job
