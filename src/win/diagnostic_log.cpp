#include "win/diagnostic_log.h"

#include <windows.h>

#include <cwchar>
#include <mutex>
#include <utility>

#include "base/utf.h"
#include "win/handle.h"

namespace orv::win {
namespace {

// The log file stays open between lines: opening it for each line cost more
// under Wine than writing it. Guarded by LogLock().
struct OpenLog {
  std::wstring path;
  FileHandle file;
  unsigned long long size = 0;
};

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

OpenLog& Log() {
  static OpenLog log;
  return log;
}

bool EnsureOpen(OpenLog& log) {
  if (log.file) return true;
  log.file.Reset(::CreateFileW(log.path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size{};
  if (!log.file || !::GetFileSizeEx(log.file.Get(), &size)) {
    log.file.Reset();
    return false;
  }
  log.size = static_cast<unsigned long long>(size.QuadPart);
  return true;
}

std::string FormatLine(std::wstring_view text) {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  wchar_t stamp[32] = {};
  std::swprintf(stamp, std::size(stamp), L"%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  std::wstring line = stamp;
  line.reserve(line.size() + text.size() + 2);
  for (const wchar_t c : text) line += (c == L'\r' || c == L'\n') ? L' ' : c;
  line += L"\r\n";
  return EncodeUtf8(line);
}

// The lines of this thread that a HeldLogLines holds; null when none does.
thread_local std::vector<std::string>* heldLines = nullptr;

void WriteLine(const std::string& line) {
  const std::lock_guard lock(LogLock());
  OpenLog& log = Log();
  if (log.path.empty() || !EnsureOpen(log)) return;
  if (log.size > 0 && log.size + line.size() > kDiagnosticLogCap) {
    log.file.Reset();
    ::MoveFileExW(log.path.c_str(), OlderDiagnosticLogPath(log.path).c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!EnsureOpen(log)) return;
  }
  DWORD written = 0;
  if (::WriteFile(log.file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
    log.size += written;
  } else {
    // Opened afresh for the next line.
    log.file.Reset();
  }
}

}  // namespace

HeldLogLines::HeldLogLines() : outer_(heldLines) { heldLines = &lines_; }

HeldLogLines::~HeldLogLines() {
  heldLines = outer_;
  try {
    WriteLogLines(lines_);
  } catch (...) {
    // The log never stops the updater.
  }
}

std::vector<std::string> HeldLogLines::Take() { return std::exchange(lines_, {}); }

void WriteLogLines(const std::vector<std::string>& lines) {
  try {
    for (const std::string& line : lines) WriteLine(line);
  } catch (...) {
    // The log is a help for support; it never stops the updater.
  }
}

void SetDiagnosticLog(std::wstring path) {
  const std::lock_guard lock(LogLock());
  OpenLog& log = Log();
  log.file.Reset();
  log.path = std::move(path);
}

void CloseDiagnosticLog() {
  const std::lock_guard lock(LogLock());
  Log().file.Reset();
}

std::wstring OlderDiagnosticLogPath(const std::wstring& path) {
  const size_t dot = path.rfind(L'.');
  const size_t slash = path.find_last_of(L"\\/");
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path + L".old";
  return path.substr(0, dot) + L".old" + path.substr(dot);
}

void LogEvent(std::wstring_view text) {
  try {
    std::string line = FormatLine(text);
    if (heldLines) {
      heldLines->push_back(std::move(line));
      return;
    }
    WriteLine(line);
  } catch (...) {
    // The log is a help for support; it never stops the updater.
  }
}

}  // namespace orv::win
