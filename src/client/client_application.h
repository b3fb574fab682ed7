// What the updater relies on in the client application Orv.exe: its main
// window class and its exit request.
#pragma once

#include <windows.h>

namespace orv::client {

inline constexpr wchar_t kClientWindowClass[] = L"Tfrmzelkamain";
inline constexpr UINT WM_CLIENTEXIT = 1525;  // WM_USER + 501
// A client that has not handled the exit request by then counts as still running.
inline constexpr UINT kExitRequestTimeoutMs = 10000;
inline constexpr DWORD kExitWaitMs = 3000;

// The client's main window, found by class alone; null when the client does not run.
HWND FindClientWindow();

// Sends the exit request with the local date (wParam day of month, lParam
// year) and waits until the client has handled it, at most the time-out;
// false only when it did not answer in time.
bool SendExitRequest(HWND clientWindow);

}  // namespace orv::client
