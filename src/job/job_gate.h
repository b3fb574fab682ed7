// One update job at a time: a job holds the gate for its whole run, so a job
// started while a stopped one is still finishing waits for it before its first
// stage. Process-wide.
#pragma once

#include <functional>
#include <mutex>

namespace orv::job {

class JobGate {
 public:
  // Waits for the gate; gives up (false) as soon as `givenUp` returns true.
  explicit JobGate(const std::function<bool()>& givenUp);
  ~JobGate();
  JobGate(const JobGate&) = delete;
  JobGate& operator=(const JobGate&) = delete;
  bool Held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace orv::job
