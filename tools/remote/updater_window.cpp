/*
 * Operates the updater's window by finding its controls and sending them messages. Clicks return
 * once the window has handled them, while waits for log lines and question boxes poll until a
 * deadline.
 */
#include "remote/updater_window.h"

#include "win/widgets/log_box.h"

namespace orv::remote {

// If the button's handler opens a modal box, this call does not return until that box is closed,
// so the answer must come from another thread.
bool UpdaterWindow::Click(const std::wstring& caption) const {
  const HWND button = FindChildWindow(window_, L"Button", caption, true);
  if (button == nullptr) return false;
  ::SendMessageW(button, BM_CLICK, 0, 0);
  return true;
}

namespace {
struct IdSearch {
  int id;
  HWND found = nullptr;
};
BOOL CALLBACK VisitForId(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<IdSearch*>(data);
  // Enumeration covers nested children as well, and stops at the first match.
  if (::GetDlgCtrlID(window) != search->id) return TRUE;
  search->found = window;
  return FALSE;
}
}  // namespace

bool UpdaterWindow::ClickControl(int controlId) const {
  IdSearch search{controlId};
  ::EnumChildWindows(window_, &VisitForId, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return false;
  ::SendMessageW(search.found, BM_CLICK, 0, 0);
  return true;
}

bool UpdaterWindow::ButtonEnabled(const std::wstring& caption) const {
  const HWND button = FindChildWindow(window_, L"Button", caption, true);
  return button != nullptr && ::IsWindowEnabled(button);
}

std::vector<std::wstring> UpdaterWindow::LogLines() const {
  const std::wstring text = WindowText(FindChildWindow(window_, L"Edit"));
  // From outside the line count is unknown: an empty log reads as no lines.
  return win::SplitLogLines(text, text.empty() ? 0 : 1);
}

bool UpdaterWindow::WaitForLine(const std::wstring& line, DWORD timeoutMs) const {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    // The whole log is read afresh on each pass, so a line that was there before the call also
    // counts.
    for (const std::wstring& shown : LogLines()) {
      if (shown == line) return true;
    }
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(50);
  }
}

std::wstring UpdaterWindow::AnswerQuestion(bool yes, DWORD timeoutMs) const {
  const HWND box = WaitForTopLevelWindow(L"#32770", processId_, timeoutMs);
  if (box == nullptr) return std::wstring();
  // The text is read before the click, since the box and its controls are gone afterwards.
  const HWND textControl = ::GetDlgItem(box, 0xFFFF);
  const std::wstring text = textControl != nullptr ? WindowText(textControl) : std::wstring();
  const HWND button = ::GetDlgItem(box, yes ? IDYES : IDNO);
  if (button != nullptr) {
    ::SendMessageW(button, BM_CLICK, 0, 0);
  } else {
    ::SendMessageW(box, WM_COMMAND, yes ? IDYES : IDNO, 0);
  }
  // Wait until the box has gone, so a second question is not mistaken for it.
  const ULONGLONG deadline = ::GetTickCount64() + 5000;
  while (::IsWindow(box) && ::GetTickCount64() < deadline) ::Sleep(20);
  // Returned even if the box is still open after five seconds.
  return text;
}

}  // namespace orv::remote
