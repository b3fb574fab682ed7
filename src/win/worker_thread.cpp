#include "win/worker_thread.h"

namespace orv::win {

void WorkerThread::Launch(std::shared_ptr<WorkerThread> worker) {
  std::thread([self = std::move(worker)]() mutable {
    try {
      self->Execute();
    } catch (...) {
      // A worker ends silently; nothing may cross the thread's edge.
    }
    self->finished_.store(true);
    self.reset();
  }).detach();
}

}  // namespace orv::win
