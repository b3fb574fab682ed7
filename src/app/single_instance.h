// One updater per machine: a named mutex in the global namespace, which every
// session sees, and the same name in the session's own namespace as well,
// where other programs (the client) have always looked for it.
#pragma once

#include <string>

#include "win/handle.h"

namespace orv::app {

class SingleInstanceGuard {
 public:
  // Creates both mutexes without taking ownership. Another instance runs when
  // either name exists already, or when the global one exists but may not be
  // opened (an instance of another user or with other rights holds it). Any
  // other failure to create them counts as no other instance.
  explicit SingleInstanceGuard(const std::wstring& name);
  bool AnotherInstanceRuns() const { return anotherInstance_; }
  // Which name was found held and how, for the log; empty when none was.
  const std::wstring& HeldName() const { return held_; }

 private:
  win::KernelHandle global_;
  win::KernelHandle local_;
  bool anotherInstance_ = false;
  std::wstring held_;
};

// The mutex name from the program's string table.
std::wstring LoadMutexName(HINSTANCE instance, UINT stringId);

}  // namespace orv::app
