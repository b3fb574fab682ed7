// A program started by a test or the demo, ended by process handle when the object goes.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/handle.h"

namespace orv::remote {

// One argument quoted so that CommandLineToArgvW and the C runtime read it
// back unchanged: backslashes double only where a quote follows them.
std::wstring QuoteArgument(std::wstring_view argument);

class ChildProcess {
 public:
  // Starts `program` with its own folder as the working folder.
  explicit ChildProcess(const std::wstring& program, const std::wstring& arguments = L"");
  ~ChildProcess();
  ChildProcess(ChildProcess&&) = default;

  bool Started() const { return process_.Valid(); }
  DWORD Id() const { return id_; }
  // The exit code once the process has ended within the wait; nullopt otherwise.
  std::optional<DWORD> WaitForExit(DWORD timeoutMs);
  bool Running() const;

 private:
  win::KernelHandle process_;
  DWORD id_ = 0;
};

// Top-level windows of `className` that belong to process `processId` (any when 0).
std::vector<HWND> FindTopLevelWindows(const wchar_t* className, DWORD processId = 0);
// Waits until such a window is visible (its program has built it); null on timeout.
HWND WaitForTopLevelWindow(const wchar_t* className, DWORD processId, DWORD timeoutMs);

// The window text of a child window of `parent` with class `className` (first found).
HWND FindChildWindow(HWND parent, const wchar_t* className, const std::wstring& text = L"", bool matchText = false);
std::wstring WindowText(HWND window);

}  // namespace orv::remote
