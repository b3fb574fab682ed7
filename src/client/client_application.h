// What the updater relies on in the client application Orv.exe: its main
// window class and its exit request.
#pragma once

#include <windows.h>

#include "win/handle.h"

namespace orv::client {

inline constexpr wchar_t kClientWindowClass[] = L"Tfrmzelkamain";
inline constexpr UINT WM_CLIENTEXIT = 1525;  // WM_USER + 501
// A client that has not handled the exit request by then counts as still running.
inline constexpr UINT kExitRequestTimeoutMs = 10000;
inline constexpr DWORD kExitWaitMs = 3000;
// After the window has gone, how long the client's process may take to end
// (and let go of its files).
inline constexpr DWORD kProcessExitWaitMs = 10000;

// The client's main window, found by class alone; null when the client does not run.
HWND FindClientWindow();

// Sends the exit request with the local date (wParam day of month, lParam
// year) and waits until the client has handled it, at most the time-out;
// false only when it did not answer in time.
bool SendExitRequest(HWND clientWindow);

// The process that owns `clientWindow`, opened for waiting; empty when it
// cannot be opened.
win::KernelHandle OpenClientProcess(HWND clientWindow);

// Waits for `process` (may be null) to end, at most `timeoutMs`; with no
// process, sleeps the whole time. True when the process has ended.
bool WaitForProcessEnd(HANDLE process, DWORD timeoutMs);

}  // namespace orv::client
