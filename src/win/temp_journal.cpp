/*
 * Keeps an append-only journal and makes temporary files whose names are written there before the
 * files exist. The journal's path and lock are shared by the whole process, and setting the path,
 * appending, reading and deleting all hold the lock. CreateJournaledTempFile picks a name, notes
 * it through NoteInJournal and only then creates the file.
 */
#include "win/temp_journal.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "win/handle.h"
#include "win/whole_file.h"

namespace orv::win {
namespace {

std::mutex& JournalLock() {
  static std::mutex lock;
  return lock;
}

// The reference may be used only while JournalLock is held.
std::wstring& JournalPath() {
  static std::wstring path;
  return path;
}

std::wstring NextTempName(const std::wstring& folder) {
  // The process id keeps running processes apart and the counter keeps calls within one apart.
  // Windows reuses process ids, so a name can still belong to a file left by an earlier run.
  static std::atomic<unsigned> counter{0};
  static const std::wstring process = std::to_wstring(::GetCurrentProcessId());
  return folder + L"orv~" + process + L"_" + std::to_wstring(++counter) + L".tmp";
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

}  // namespace

void SetTempJournal(std::wstring journalPath) {
  const std::lock_guard lock(JournalLock());
  JournalPath() = std::move(journalPath);
}

std::wstring TempJournalPath() {
  const std::lock_guard lock(JournalLock());
  return JournalPath();
}

bool NoteInJournal(const std::vector<JournalLine>& lines, bool flush) {
  std::string text;
  for (const JournalLine& line : lines) text += FormatJournalLine(line);
  const std::lock_guard lock(JournalLock());
  if (JournalPath().empty() || text.empty()) return true;
  // Appended by the operating system in one piece; a killed process loses
  // nothing it wrote, and `flush` covers a lost machine too.
  FileHandle journal(::CreateFileW(JournalPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  // FILE_SHARE_READ admits readers but no second writer, so the open also fails while another
  // process has the journal open for writing.
  if (!journal) return false;
  DWORD written = 0;
  if (!::WriteFile(journal.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size()) {
    return false;
  }
  return !flush || ::FlushFileBuffers(journal.Get());
}

std::wstring CreateJournaledTempFile(const std::wstring& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring path = NextTempName(folder);
    // A name already in use is passed over before it gets a line in the journal. CREATE_NEW below
    // still refuses a file that appears in between, and the loop then takes the next number.
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    // Noted before it exists: a kill between the two leaves a line, never a file.
    if (!NoteInJournal({{JournalStep::kTemporary, path, {}}}, false)) return std::wstring();
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return path;
    // Only a taken name is worth another try; a missing folder, for example, would fail the same
    // way each time.
    if (::GetLastError() != ERROR_FILE_EXISTS) return std::wstring();
  }
  return std::wstring();
}

std::wstring NewTempName(const std::wstring& folder) { return NextTempName(folder); }

bool IsUpdaterTempName(std::wstring_view name) {
  // orv~<digits>_<digits>.tmp
  constexpr std::wstring_view kStart = L"orv~";
  constexpr std::wstring_view kEnd = L".tmp";
  // The 3 stands for the shortest middle, digit, underscore, digit, so "orv~1_2.tmp" with 11
  // characters is the shortest match. The length test comes first because the subtractions after
  // it would wrap around on a shorter name.
  if (name.size() < kStart.size() + kEnd.size() + 3 || name.substr(0, kStart.size()) != kStart ||
      name.substr(name.size() - kEnd.size()) != kEnd) {
    return false;
  }
  const std::wstring_view middle = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
  const size_t underscore = middle.find(L'_');
  // Digits are required on both sides of the first underscore. A second underscore fails in the
  // loop below, since it is not a digit.
  if (underscore == 0 || underscore == std::wstring_view::npos || underscore + 1 == middle.size()) return false;
  for (size_t i = 0; i < middle.size(); ++i) {
    if (i != underscore && !IsDigit(middle[i])) return false;
  }
  return true;
}

std::optional<std::string> ReadTempJournal() {
  const std::lock_guard lock(JournalLock());
  if (JournalPath().empty()) return std::nullopt;
  return ReadWholeFile(JournalPath());
}

void RemoveTempJournal() {
  const std::lock_guard lock(JournalLock());
  if (!JournalPath().empty()) ::DeleteFileW(JournalPath().c_str());
}

}  // namespace orv::win
