// What screen readers ask a window of a class of our own (WM_GETOBJECT) can be
// answered with the system's standard object for the system class it acts as.
#pragma once

#include <windows.h>

namespace orv::win {

// The answer to WM_GETOBJECT(OBJID_CLIENT, `wParam`) for `window`: the
// system's standard accessible object for a control of `systemClass` (which
// reads the control's state with that class's messages). 0, the system's
// default answer, where there is no such object.
LRESULT StandardAccessibleObject(HWND window, const wchar_t* systemClass, WPARAM wParam);

}  // namespace orv::win
