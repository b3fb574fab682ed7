// What a start does when the single-instance name is already held: it leaves
// a line in the diagnostic log, and where no update window is there to leave
// the work to (the name is held by an updater without one, or by another
// program), it tells the user so before it ends. UI thread, before any window.
#pragma once

#include <string>

namespace orv::app {

// `appDir`: the updater's folder with its trailing backslash; `held`: which
// name was found held (SingleInstanceGuard::HeldName).
void ReportHeldGuard(const std::wstring& appDir, const std::wstring& held);

}  // namespace orv::app
