#include "win/temp_journal.h"

#include <windows.h>
#include <bcrypt.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "win/disk_space.h"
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

// `count` random bytes as lower-case hex. The system's generator; should it
// fail, the clock and the process id, which still differ between runs.
std::wstring RandomHex(size_t count) {
  std::uint8_t bytes[32] = {};
  count = count > sizeof bytes ? sizeof bytes : count;
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    std::uint64_t mixed = static_cast<std::uint64_t>(now.QuadPart) ^ (std::uint64_t{::GetCurrentProcessId()} << 40) ^
                          ::GetTickCount64() * 0x9E3779B97F4A7C15ull;
    static std::atomic<std::uint64_t> drawn{0};
    mixed ^= ++drawn * 0xD6E8FEB86659FD93ull;
    for (size_t i = 0; i < count; ++i) {
      mixed = mixed * 6364136223846793005ull + 1442695040888963407ull;
      bytes[i] = static_cast<std::uint8_t>(mixed >> 56);
    }
  }
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring hex;
  for (size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

std::wstring NextTempName(const std::wstring& folder) {
  static std::atomic<unsigned> counter{0};
  static const std::wstring process = std::to_wstring(::GetCurrentProcessId());
  static const std::wstring run = RandomHex(8);
  return folder + L"orv~" + process + L"_" + std::to_wstring(++counter) + L"_" + run + L".tmp";
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsLowerHex(wchar_t c) { return IsDigit(c) || (c >= L'a' && c <= L'f'); }
bool AllOf(std::wstring_view text, bool (*test)(wchar_t)) {
  if (text.empty()) return false;
  for (const wchar_t c : text) {
    if (!test(c)) return false;
  }
  return true;
}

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
  if (!journal) return false;
  DWORD written = 0;
  if (!::WriteFile(journal.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
    NoteWriteFailure(::GetLastError());
    return false;
  }
  if (written != text.size()) return false;
  return !flush || ::FlushFileBuffers(journal.Get());
}

std::wstring CreateJournaledTempFile(const std::wstring& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring path = NextTempName(folder);
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    // Noted before it exists: a kill between the two leaves a line, never a file.
    if (!NoteInJournal({{JournalStep::kTemporary, {}, path, {}, {}}}, false)) return std::wstring();
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return path;
    if (::GetLastError() != ERROR_FILE_EXISTS) return std::wstring();
  }
  return std::wstring();
}

std::wstring NewTempName(const std::wstring& folder) { return NextTempName(folder); }

bool IsUpdaterTempName(std::wstring_view name) {
  // orv~<digits>_<digits>_<16 hex>.tmp, or orv~<digits>_<digits>.tmp of an older updater
  constexpr std::wstring_view kStart = L"orv~";
  constexpr std::wstring_view kEnd = L".tmp";
  if (name.size() < kStart.size() + kEnd.size() + 3 || name.substr(0, kStart.size()) != kStart ||
      name.substr(name.size() - kEnd.size()) != kEnd) {
    return false;
  }
  std::wstring_view middle = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
  const size_t first = middle.find(L'_');
  if (first == std::wstring_view::npos || !AllOf(middle.substr(0, first), IsDigit)) return false;
  middle.remove_prefix(first + 1);
  const size_t second = middle.find(L'_');
  if (second == std::wstring_view::npos) return AllOf(middle, IsDigit);
  const std::wstring_view run = middle.substr(second + 1);
  return AllOf(middle.substr(0, second), IsDigit) && run.size() == 16 && AllOf(run, IsLowerHex);
}

std::wstring NewInstallIdentity() { return RandomHex(16); }

std::optional<std::string> ReadTempJournal() {
  const std::lock_guard lock(JournalLock());
  if (JournalPath().empty()) return std::nullopt;
  return ReadWholeFile(JournalPath());
}

void RemoveTempJournal() {
  const std::lock_guard lock(JournalLock());
  if (!JournalPath().empty()) ::DeleteFileW(JournalPath().c_str());
}

bool ReplaceTempJournal(std::string_view bytes, const std::vector<JournalLine>& lines) {
  std::string text;
  for (const JournalLine& line : lines) text += FormatJournalLine(line);
  const std::lock_guard lock(JournalLock());
  if (JournalPath().empty()) return false;
  const std::optional<std::string> now = ReadWholeFile(JournalPath());
  if (!now || *now != bytes) return false;
  const std::wstring next = JournalPath() + L".new";
  if (!WriteFileThrough(next, text)) {
    ::DeleteFileW(next.c_str());
    return false;
  }
  if (::MoveFileExW(next.c_str(), JournalPath().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  ::DeleteFileW(next.c_str());
  return false;
}

}  // namespace orv::win
