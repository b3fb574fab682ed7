// The update window's private messages. Their parameters carry a ticket of the
// window's hand-over channel, never a pointer: a message from another process
// finds no pending request and does nothing.
#pragma once

#include <windows.h>

namespace orv::app {

inline constexpr UINT WM_UPDATESTATUS = 1925;  // append a status line
inline constexpr UINT WM_DELETEFILES = 1125;   // wParam 1: delete a file; 2: a folder with its contents
inline constexpr UINT WM_HANDOVER = WM_APP + 0x31;  // any other change a worker asks of the window
inline constexpr UINT WM_STARTUPWORK = WM_APP + 0x32;  // the window is on screen: begin the start-up check

// Control identifiers of the three buttons, for UI automation and the demo.
inline constexpr int kStartButtonId = 1001;
inline constexpr int kStopButtonId = 1002;
inline constexpr int kStartAllButtonId = 1003;

inline constexpr WPARAM kDeleteFile = 1;
inline constexpr WPARAM kDeleteFolder = 2;

}  // namespace orv::app
