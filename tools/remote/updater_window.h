// Driving a running updater from another process, as a person would: its
// buttons, its status log and its question boxes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "remote/child_process.h"

namespace orv::remote {

inline constexpr wchar_t kUpdateWindowClass[] = L"TFrmzelkaupdate";

class UpdaterWindow {
 public:
  UpdaterWindow(HWND window, DWORD processId) : window_(window), processId_(processId) {}
  HWND Handle() const { return window_; }
  // Presses the button with this caption; false when there is none.
  bool Click(const std::wstring& caption) const;
  bool ButtonEnabled(const std::wstring& caption) const;
  // Presses the button with this control identifier, whatever its caption.
  bool ClickControl(int controlId) const;
  // The status log's lines.
  std::vector<std::wstring> LogLines() const;
  // Waits until the log has a line equal to `line`.
  bool WaitForLine(const std::wstring& line, DWORD timeoutMs) const;
  // Waits for the updater's question box and answers it; returns its text
  // (empty when no question came).
  std::wstring AnswerQuestion(bool yes, DWORD timeoutMs) const;

 private:
  HWND window_;
  DWORD processId_;
};

}  // namespace orv::remote
