#include "win/widgets/log_box.h"

namespace orv::win {
namespace {
constexpr UINT_PTR kRepaintTimer = 0x4C4F47;  // "LOG"
// How soon after the last line of a burst the box shows it: about a frame.
constexpr UINT kRepaintDelayMs = 16;
// The longest a burst that does not pause goes unpainted.
constexpr ULONGLONG kLongestUnpaintedMs = 100;
}  // namespace

bool LogBox::Create(HWND parent, const Bounds& bounds, HFONT font) {
  background_.Reset(::CreateSolidBrush(RGB(255, 255, 255)));
  const DWORD style = WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
  if (!CreateControl(L"EDIT", 0, style, parent, bounds)) return false;
  SetFont(font);
  // No length limit: the log keeps every line of the run.
  ::SendMessageW(Handle(), EM_SETLIMITTEXT, 0, 0);
  return true;
}

void LogBox::AppendLine(std::wstring_view line) {
  HoldRepaint();
  // The line count decides the separator, so a first empty line is kept too.
  std::wstring piece = lineCount_ > 0 ? L"\r\n" : L"";
  piece.append(line);
  const int end = ::GetWindowTextLengthW(Handle());
  // The caret stays at the end after each line; moving it costs trips to the
  // window system, so only a caret the user moved is put back.
  DWORD selectionStart = 0;
  DWORD selectionEnd = 0;
  ::SendMessageW(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&selectionStart), reinterpret_cast<LPARAM>(&selectionEnd));
  if (selectionStart != static_cast<DWORD>(end) || selectionEnd != static_cast<DWORD>(end)) {
    ::SendMessageW(Handle(), EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  }
  ::SendMessageW(Handle(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
  ++lineCount_;
  if (!holding_) {
    // A hidden box draws nothing; it only keeps the last line in view.
    ::SendMessageW(Handle(), EM_SCROLLCARET, 0, 0);
  } else if (::GetTickCount64() - holdingSince_ >= kLongestUnpaintedMs) {
    // The lines do not pause, or come so fast that the timer never gets its turn.
    Repaint();
  }
}

void LogBox::HoldRepaint() {
  if (holding_) {
    // Each line puts the repaint off again, until the lines pause.
    ::SetTimer(Handle(), kRepaintTimer, kRepaintDelayMs, nullptr);
    return;
  }
  // Turning drawing off hides the box from the system's point of view; one that
  // is hidden already is left as it is.
  if ((::GetWindowLongW(Handle(), GWL_STYLE) & WS_VISIBLE) == 0) return;
  SetRedraw(false);
  ::SetTimer(Handle(), kRepaintTimer, kRepaintDelayMs, nullptr);
  holding_ = true;
  holdingSince_ = ::GetTickCount64();
}

void LogBox::Repaint() {
  ::KillTimer(Handle(), kRepaintTimer);
  if (!holding_) return;
  holding_ = false;
  // Scrolled while still hidden, so that the one repaint below shows the end.
  ::SendMessageW(Handle(), EM_SCROLLCARET, 0, 0);
  SetRedraw(true);
  // Turning drawing on repaints nothing by itself; the frame holds the scroll bar.
  ::RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
}

void LogBox::SetRedraw(bool on) {
  ::SendMessageW(Handle(), WM_SETREDRAW, on ? TRUE : FALSE, 0);
  // Wine's EDIT keeps WM_SETREDRAW to itself and stays visible, so every line
  // still redraws its scroll bar. The system's own handling, called directly,
  // takes the visible mark off while drawing is off and puts it back, whatever
  // the EDIT does with the message.
  ::DefWindowProcW(Handle(), WM_SETREDRAW, on ? TRUE : FALSE, 0);
}

LRESULT LogBox::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kRepaintTimer) {
    Repaint();
    return 0;
  }
  return Control::HandleMessage(message, wParam, lParam);
}

void LogBox::Clear() {
  SetText(L"");
  lineCount_ = 0;
}

std::vector<std::wstring> LogBox::Lines() const { return SplitLogLines(Text(), lineCount_); }

std::vector<std::wstring> SplitLogLines(std::wstring_view text, size_t lineCount) {
  std::vector<std::wstring> lines;
  if (lineCount == 0) return lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(L"\r\n", start);
    if (end == std::wstring_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool LogBox::HandleReflected(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
  // A read-only EDIT asks for the static colours; the log stays white.
  if (message != WM_CTLCOLORSTATIC && message != WM_CTLCOLOREDIT) return false;
  const HDC dc = reinterpret_cast<HDC>(wParam);
  ::SetBkColor(dc, RGB(255, 255, 255));
  ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
  result = reinterpret_cast<LRESULT>(background_.Get());
  return true;
}

}  // namespace orv::win
