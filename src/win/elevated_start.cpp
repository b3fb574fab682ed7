#include "win/elevated_start.h"

#include <windows.h>
#include <shellapi.h>

#include "win/com_pointer.h"
#include "win/handle.h"

namespace orv::win {

bool RunsElevated() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const KernelHandle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!::GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof(elevation), &size)) return false;
  return elevation.TokenIsElevated != 0;
}

ElevatedRun StartElevatedAndWait(const std::wstring& program, const std::wstring& arguments,
                                 const std::wstring& folder) {
  // The shell may hand the request to COM objects; it asks for an apartment.
  const ComApartment apartment;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // NOASYNC: the request is complete when the call returns, as this thread
  // has no message loop to finish it later.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = arguments.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  ElevatedRun run;
  if (!::ShellExecuteExW(&info)) {
    run.error = ::GetLastError();
    return run;
  }
  run.started = true;
  const KernelHandle process(info.hProcess);
  if (!process) return run;
  if (::WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0) return run;
  DWORD exitCode = 0;
  if (!::GetExitCodeProcess(process.Get(), &exitCode)) return run;
  run.waited = true;
  run.exitCode = exitCode;
  return run;
}

}  // namespace orv::win
