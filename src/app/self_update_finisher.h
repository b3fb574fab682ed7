// The updater started as the finishing copy of its own update
// (job/self_update_finish.h): it waits until the updater that started it has
// ended, then until no updater holds the single-instance guard, and holds the
// guard itself while it puts the new executable in place. It shows no window;
// what it does goes to the diagnostic log.
#pragma once

#include <cstdint>
#include <string>

namespace orv::app {

// `mutexName`: the single-instance guard's; `updater`: the value of the
// inherited handle of the updater to wait for. Returns the process's exit
// code: 0, or 1 when the guard never came free.
int RunSelfUpdateFinisher(const std::wstring& mutexName, std::uintptr_t updater);

}  // namespace orv::app
