/*
 * Serialises jobs through one process-wide timed mutex, held from a JobGate's construction to its
 * destruction.
 */
#include "job/job_gate.h"

#include <chrono>

namespace orv::job {
namespace {
std::timed_mutex& Gate() {
  static std::timed_mutex gate;
  return gate;
}
}  // namespace

JobGate::JobGate(const std::function<bool()>& givenUp) {
  // Waiting in 50 ms slices lets givenUp be asked again between tries; when it is true at once,
  // even a free gate is not taken.
  while (!givenUp()) {
    if (Gate().try_lock_for(std::chrono::milliseconds(50))) {
      held_ = true;
      return;
    }
  }
}

JobGate::~JobGate() {
  // The mutex must be unlocked by the thread that locked it, so a held gate has to be destroyed on
  // the thread that constructed it.
  if (held_) Gate().unlock();
}

}  // namespace orv::job
