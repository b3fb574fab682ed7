// One updater per desktop logon: a named mutex in the session's local namespace.
#pragma once

#include <string>

#include "win/handle.h"

namespace orv::app {

class SingleInstanceGuard {
 public:
  // Creates the mutex without taking ownership. A failure to create it for any
  // reason other than an existing one counts as no other instance.
  explicit SingleInstanceGuard(const std::wstring& name);
  bool AnotherInstanceRuns() const { return anotherInstance_; }

 private:
  win::KernelHandle mutex_;
  bool anotherInstance_ = false;
};

// The mutex name from the program's string table.
std::wstring LoadMutexName(HINSTANCE instance, UINT stringId);

}  // namespace orv::app
