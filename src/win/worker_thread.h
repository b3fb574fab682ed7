// Base of the worker threads: created running, owns itself while it runs (the
// thread function holds the last strong reference), and carries a terminate
// mark that the UI thread sets and the worker reads at its check points.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace orv::win {

class WorkerThread : public std::enable_shared_from_this<WorkerThread> {
 public:
  virtual ~WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Constructs the worker and starts its thread at once. Callers keep at most
  // a weak reference; the thread frees the object when Execute has returned.
  template <typename T, typename... Args>
  static std::shared_ptr<T> Start(Args&&... args) {
    auto worker = std::make_shared<T>(std::forward<Args>(args)...);
    Launch(worker);
    return worker;
  }

  // Sets the terminate mark; never waits. Any thread.
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  // True once Execute has returned (or thrown).
  bool Finished() const { return finished_.load(); }
  // True while the worker is in a part that a stop cannot end and that must not
  // be cut off by the end of the process (the install stage of an update).
  bool InProtectedPart() const { return protected_.load(); }

 protected:
  WorkerThread() = default;
  // The thread body. An exception that leaves it is swallowed at the thread's edge.
  virtual void Execute() = 0;
  void SetInProtectedPart(bool inside) { protected_.store(inside); }

 private:
  static void Launch(std::shared_ptr<WorkerThread> worker);
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> protected_{false};
};

}  // namespace orv::win
