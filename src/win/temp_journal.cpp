#include "win/temp_journal.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "base/utf.h"
#include "win/handle.h"
#include "win/whole_file.h"

namespace orv::win {
namespace {

std::mutex& JournalLock() {
  static std::mutex lock;
  return lock;
}

std::wstring& JournalPath() {
  static std::wstring path;
  return path;
}

// Appends one line; the operating system keeps it across a killed process
// without a flush.
bool NoteInJournal(const std::wstring& path) {
  const std::lock_guard lock(JournalLock());
  if (JournalPath().empty()) return true;
  FileHandle journal(::CreateFileW(JournalPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!journal) return false;
  const std::string line = EncodeUtf8(path) + "\r\n";
  DWORD written = 0;
  return ::WriteFile(journal.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
         written == line.size();
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

}  // namespace

void SetTempJournal(std::wstring journalPath) {
  const std::lock_guard lock(JournalLock());
  JournalPath() = std::move(journalPath);
}

std::wstring CreateJournaledTempFile(const std::wstring& folder) {
  static std::atomic<unsigned> counter{0};
  const std::wstring process = std::to_wstring(::GetCurrentProcessId());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring path = folder + L"orv~" + process + L"_" + std::to_wstring(++counter) + L".tmp";
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    // Noted before it exists: a kill between the two leaves a line, never a file.
    if (!NoteInJournal(path)) return std::wstring();
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return path;
    if (::GetLastError() != ERROR_FILE_EXISTS) return std::wstring();
  }
  return std::wstring();
}

bool IsUpdaterTempName(std::wstring_view name) {
  // orv~<digits>_<digits>.tmp
  constexpr std::wstring_view kStart = L"orv~";
  constexpr std::wstring_view kEnd = L".tmp";
  if (name.size() < kStart.size() + kEnd.size() + 3 || name.substr(0, kStart.size()) != kStart ||
      name.substr(name.size() - kEnd.size()) != kEnd) {
    return false;
  }
  const std::wstring_view middle = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
  const size_t underscore = middle.find(L'_');
  if (underscore == 0 || underscore == std::wstring_view::npos || underscore + 1 == middle.size()) return false;
  for (size_t i = 0; i < middle.size(); ++i) {
    if (i != underscore && !IsDigit(middle[i])) return false;
  }
  return true;
}

std::vector<std::wstring> CleanUpTempJournal() {
  const std::lock_guard lock(JournalLock());
  std::vector<std::wstring> removed;
  if (JournalPath().empty()) return removed;
  const std::optional<std::string> bytes = ReadWholeFile(JournalPath());
  if (!bytes) return removed;
  size_t start = 0;
  while (start < bytes->size()) {
    size_t end = bytes->find('\n', start);
    if (end == std::string::npos) end = bytes->size();
    std::string line = bytes->substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::optional<std::wstring> path = DecodeUtf8(line);
    if (!path || path->empty()) continue;
    const size_t slash = path->find_last_of(L"\\/");
    const std::wstring_view name = slash == std::wstring::npos ? std::wstring_view(*path)
                                                               : std::wstring_view(*path).substr(slash + 1);
    if (!IsUpdaterTempName(name)) continue;
    if (::DeleteFileW(path->c_str())) removed.push_back(*path);
  }
  ::DeleteFileW(JournalPath().c_str());
  return removed;
}

}  // namespace orv::win
