#include "win/diagnostic_log.h"

#include <windows.h>

#include <cwchar>
#include <mutex>

#include "base/utf.h"
#include "win/handle.h"

namespace orv::win {
namespace {

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

std::wstring& LogPath() {
  static std::wstring path;
  return path;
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

}  // namespace

void SetDiagnosticLog(std::wstring path) {
  const std::lock_guard lock(LogLock());
  LogPath() = std::move(path);
}

std::wstring OlderDiagnosticLogPath(const std::wstring& path) {
  const size_t dot = path.rfind(L'.');
  const size_t slash = path.find_last_of(L"\\/");
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path + L".old";
  return path.substr(0, dot) + L".old" + path.substr(dot);
}

void LogEvent(std::wstring_view text) {
  try {
    const std::string line = FormatLine(text);
    const std::lock_guard lock(LogLock());
    const std::wstring& path = LogPath();
    if (path.empty()) return;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
      const unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      if (size + line.size() > kDiagnosticLogCap) {
        ::MoveFileExW(path.c_str(), OlderDiagnosticLogPath(path).c_str(), MOVEFILE_REPLACE_EXISTING);
      }
    }
    FileHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    ::WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  } catch (...) {
    // The log is a help for support; it never stops the updater.
  }
}

}  // namespace orv::win
