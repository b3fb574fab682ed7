#include "win/widgets/log_box.h"

namespace orv::win {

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
  // The line count decides the separator, so a first empty line is kept too.
  std::wstring piece = lineCount_ > 0 ? L"\r\n" : L"";
  piece.append(line);
  const int end = ::GetWindowTextLengthW(Handle());
  ::SendMessageW(Handle(), EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  ::SendMessageW(Handle(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
  ::SendMessageW(Handle(), EM_SCROLLCARET, 0, 0);
  ++lineCount_;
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
