/*
 * Finds the client's window, asks it to exit and waits for its process to end. The process must be
 * opened while the window still exists, since its id comes from the window.
 */
#include "client/client_application.h"

namespace orv::client {

HWND FindClientWindow() { return ::FindWindowW(kClientWindowClass, nullptr); }

win::KernelHandle OpenClientProcess(HWND clientWindow) {
  DWORD processId = 0;
  ::GetWindowThreadProcessId(clientWindow, &processId);
  // The id stays 0 when the window is already gone.
  if (processId == 0) return win::KernelHandle();
  return win::KernelHandle(::OpenProcess(SYNCHRONIZE, FALSE, processId));
}

bool WaitForProcessEnd(HANDLE process, DWORD timeoutMs) {
  if (!process) {
    ::Sleep(timeoutMs);
    return false;
  }
  return ::WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
}

bool SendExitRequest(HWND clientWindow) {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  DWORD_PTR result = 0;
  ::SetLastError(ERROR_SUCCESS);
  // Zero means time-out or failure alike; the last error, cleared beforehand, tells them apart.
  if (::SendMessageTimeoutW(clientWindow, WM_CLIENTEXIT, now.wDay, now.wYear, SMTO_NORMAL, kExitRequestTimeoutMs,
                            &result) != 0) {
    return true;
  }
  // A window destroyed while handling the request has answered too.
  return ::GetLastError() != ERROR_TIMEOUT;
}

}  // namespace orv::client
