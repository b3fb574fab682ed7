/*
 * Starts a program, keeps hold of its process, and finds its windows and their text from outside.
 * ChildProcess owns the process handle, and its waiting, running test and clean-up all go through
 * that handle. The window functions need only a process id, such as the one from Id(), and read
 * windows by sending messages.
 */
#include "remote/child_process.h"

namespace orv::remote {

std::wstring QuoteArgument(std::wstring_view argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      // Backslashes are held back until the next character shows whether they must be doubled.
      continue;
    }
    // Before a quote they are doubled, plus one to escape the quote: one backslash and a quote
    // become three backslashes and a quote. Before other characters the count stays as it was.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

ChildProcess::ChildProcess(const std::wstring& program, const std::wstring& arguments) {
  // A modifiable string, because CreateProcessW may write to the command line. The arguments are
  // added as given, so callers quote them with QuoteArgument.
  std::wstring commandLine = L"\"" + program + L"\"";
  if (!arguments.empty()) commandLine += L" " + arguments;
  // Without a separator, npos + 1 wraps to 0 and the folder is empty; the child then gets the
  // caller's working folder.
  const std::wstring folder = program.substr(0, program.find_last_of(L"\\/") + 1);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    process_.Reset(info.hProcess);
    ::CloseHandle(info.hThread);
    id_ = info.dwProcessId;
  }
}

ChildProcess::~ChildProcess() {
  if (process_ && Running()) {
    ::TerminateProcess(process_.Get(), 1);
    ::WaitForSingleObject(process_.Get(), 5000);
  }
}

std::optional<DWORD> ChildProcess::WaitForExit(DWORD timeoutMs) {
  // A process that never started gives nullopt too, just like a timeout.
  if (!process_ || ::WaitForSingleObject(process_.Get(), timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(process_.Get(), &code);
  return code;
}

bool ChildProcess::Running() const {
  return process_ && ::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
}

std::vector<HWND> FindTopLevelWindows(const wchar_t* className, DWORD processId) {
  std::vector<HWND> found;
  HWND window = nullptr;
  while ((window = ::FindWindowExW(nullptr, window, className, nullptr)) != nullptr) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (processId == 0 || owner == processId) found.push_back(window);
  }
  return found;
}

HWND WaitForTopLevelWindow(const wchar_t* className, DWORD processId, DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    for (HWND window : FindTopLevelWindows(className, processId)) {
      if (::IsWindowVisible(window)) return window;
    }
    // Tested after the search, so a timeout of 0 still looks once.
    if (::GetTickCount64() >= deadline) return nullptr;
    ::Sleep(20);
  }
}

namespace {
struct ChildSearch {
  const wchar_t* className;
  const std::wstring* text;
  bool matchText;
  HWND found = nullptr;
};

BOOL CALLBACK VisitChild(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<ChildSearch*>(data);
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  // The class is compared without case, the text exactly. Text is fetched only when it is to be
  // matched and the class already fits.
  if (::lstrcmpiW(name, search->className) == 0 && (!search->matchText || WindowText(window) == *search->text)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

HWND FindChildWindow(HWND parent, const wchar_t* className, const std::wstring& text, bool matchText) {
  ChildSearch search{className, &text, matchText};
  ::EnumChildWindows(parent, &VisitChild, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring WindowText(HWND window) {
  // WM_GETTEXT reaches windows of other processes too.
  const LRESULT length = ::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  // One extra place for the terminating null that WM_GETTEXT writes; the resize below cuts it off,
  // as the returned count leaves it out.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT copied = ::SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(copied));
  return text;
}

}  // namespace orv::remote
