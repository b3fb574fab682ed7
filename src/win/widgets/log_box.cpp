#include "win/widgets/log_box.h"

namespace orv::win {
namespace {
constexpr UINT_PTR kFlushTimer = 0x4C4F47;  // "LOG"
// How soon after the last line of a burst the box shows it: about a frame.
constexpr UINT kQuietMs = 16;
// The longest a burst that does not pause goes unshown. Under Wine a repaint
// of the box (text, border and scroll bar) takes 10 to 20 ms, so repainting a
// burst more often would take a large share of the UI thread from the job.
constexpr ULONGLONG kLongestWaitMs = 200;

// True for the messages that read or move within the EDIT's text, or are the
// user's scrolling, typing and clicking: the waiting lines go in before them.
bool LogMessageNeedsAllLines(UINT message) {
  if (message >= EM_GETSEL && message <= EM_GETIMESTATUS) return true;
  if (message >= WM_KEYFIRST && message <= WM_KEYLAST) return true;
  if (message > WM_MOUSEMOVE && message <= WM_MOUSELAST) return true;
  switch (message) {
    case WM_GETTEXT:
    case WM_SETTEXT:
    case WM_COPY:
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_CONTEXTMENU:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool LogBox::Create(HWND parent, const Bounds& bounds, HFONT font) {
  background_.Reset(::CreateSolidBrush(RGB(255, 255, 255)));
  const DWORD style = WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
  if (!CreateControl(L"EDIT", 0, style, parent, bounds)) return false;
  SetFont(font);
  // No length limit: the log keeps every line of the run.
  ::SendMessageW(Handle(), EM_SETLIMITTEXT, 0, 0);
  return true;
}

void LogBox::AppendLine(std::wstring_view line) {
  // The line count decides the separator, so a first empty line is kept too.
  if (lineCount_ > 0) waiting_.append(L"\r\n");
  waiting_.append(line);
  ++lineCount_;
  lineSinceTick_ = true;
  const ULONGLONG now = ::GetTickCount64();
  if (!flushScheduled_) {
    // The first line after a quiet spell starts the clock of its batch.
    flushScheduled_ = ::SetTimer(Handle(), kFlushTimer, kQuietMs, nullptr) != 0;
    batchSince_ = now;
    if (!flushScheduled_) Flush();
  } else if (now - batchSince_ >= kLongestWaitMs) {
    // The timer comes only when nothing else is queued, which a burst of
    // lines sent from other threads may never allow.
    Flush();
  }
}

void LogBox::Flush() {
  batchSince_ = ::GetTickCount64();
  if (waiting_.empty()) return;
  // Taken out first: the EDIT sends messages of its own while it inserts, and
  // none of them may hand the same lines over again.
  const std::wstring batch = std::move(waiting_);
  waiting_.clear();
  // Turning drawing off hides the box from the system's point of view, so a
  // box that is hidden already is left as it is.
  const bool visible = (::GetWindowLongW(Handle(), GWL_STYLE) & WS_VISIBLE) != 0;
  if (visible) SetRedraw(false);
  // The caret stays at the end; only a caret the user moved is put back.
  const LRESULT end = DefaultHandling(WM_GETTEXTLENGTH, 0, 0);
  DWORD selectionStart = 0;
  DWORD selectionEnd = 0;
  DefaultHandling(EM_GETSEL, reinterpret_cast<WPARAM>(&selectionStart), reinterpret_cast<LPARAM>(&selectionEnd));
  if (selectionStart != static_cast<DWORD>(end) || selectionEnd != static_cast<DWORD>(end)) {
    DefaultHandling(EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  }
  DefaultHandling(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(batch.c_str()));
  DefaultHandling(EM_SCROLLCARET, 0, 0);
  if (!visible) return;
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
  if (message == WM_TIMER && wParam == kFlushTimer) {
    const bool quiet = !lineSinceTick_;
    lineSinceTick_ = false;
    if (quiet || ::GetTickCount64() - batchSince_ >= kLongestWaitMs) Flush();
    if (quiet) {
      ::KillTimer(Handle(), kFlushTimer);
      flushScheduled_ = false;
    }
    return 0;
  }
  // A length asked for counts the waiting lines without handing them over, so
  // that watching the log grow does not break up its batches.
  if (message == WM_GETDLGCODE) {
    // A multi-line EDIT wants every key, Tab, Enter and Escape included; the
    // log keeps the arrows and page keys for reading and leaves the others to
    // the window. Nor is its whole text selected when Tab comes in.
    const LRESULT wanted = DefaultHandling(message, wParam, lParam);
    return wanted & ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_HASSETSEL);
  }
  if (message == WM_GETTEXTLENGTH) return DefaultHandling(message, wParam, lParam) + static_cast<LRESULT>(waiting_.size());
  if (!waiting_.empty() && LogMessageNeedsAllLines(message)) Flush();
  return Control::HandleMessage(message, wParam, lParam);
}

void LogBox::Clear() {
  waiting_.clear();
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
