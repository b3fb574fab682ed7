#include "job/self_update_finish.h"

#include <windows.h>

#include <cstdint>

#include "base/journal_lines.h"
#include "base/path_rules.h"
#include "base/text_rules.h"
#include "base/whole_number.h"
#include "job/install/install_recovery.h"
#include "win/diagnostic_log.h"
#include "win/final_path.h"
#include "win/handle.h"
#include "win/held_file.h"
#include "win/system_error.h"
#include "win/temp_journal.h"

namespace orv::job {
namespace {

bool InFolder(const std::wstring& path, const std::wstring& folder) {
  return EqualFoldingAscii(win::FinalPath(std::wstring(ParentFolderOf(path))), folder);
}

// The record an install is waiting for: its record line, when the install is
// neither settled, committed nor being rolled back.
const JournalLine* PendingRecord(const std::vector<JournalLine>& own) {
  const JournalLine* record = nullptr;
  for (const JournalLine& line : own) {
    switch (line.step) {
      case JournalStep::kSettled:
      case JournalStep::kCommitted:
      case JournalStep::kRolledBack:
        return nullptr;
      case JournalStep::kRecordReady:
        record = &line;
        break;
      default:
        break;
    }
  }
  return record;
}

// Puts the temporary holding `record`'s bytes at its place, through the handle
// under which they were hashed. False when none of the temporaries holds them.
bool PutRecordInPlace(const JournalLine& record, const std::vector<JournalLine>& lines, const std::wstring& folder,
                      std::vector<std::wstring>& report) {
  for (const JournalLine& line : lines) {
    if (line.step != JournalStep::kTemporary || !win::IsUpdaterTempName(LastPartOf(line.path)) ||
        !InFolder(line.path, folder) || ::GetFileAttributesW(line.path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      continue;
    }
    win::HeldFile held(line.path);
    std::wstring error;
    if (!held.HoldWhole(error)) continue;
    const std::string& hex = *held.Sha256Hex();
    if (std::wstring(hex.begin(), hex.end()) != record.digest) continue;
    if (held.MoveOver(record.path, error, true)) {
      report.push_back(L"[self-update] " + line.path + L" renamed over " + record.path + L": the new updater is in place");
    } else {
      report.push_back(L"[self-update] " + error + L"; the updater's update is undone");
    }
    return true;
  }
  report.push_back(L"[self-update] no file beside " + record.path + L" holds the new updater: its update is undone");
  return false;
}

}  // namespace

std::optional<std::uintptr_t> FinishSelfUpdateRequest(std::wstring_view arguments) {
  const std::wstring_view text = TrimView(arguments);
  if (text.substr(0, kFinishSelfUpdateArgument.size()) != kFinishSelfUpdateArgument) return std::nullopt;
  const std::wstring_view rest = text.substr(kFinishSelfUpdateArgument.size());
  if (rest.empty() || rest.front() != L' ') return std::nullopt;
  const std::optional<std::uint64_t> handle = ReadWholeNumber(TrimView(rest));
  if (!handle) return std::nullopt;
  return static_cast<std::uintptr_t>(*handle);
}

bool StartSelfUpdateFinisher(const std::wstring& finisher, std::wstring& error) {
  // The finisher waits on a handle of this process that it inherits (and on
  // nothing else it inherits): a process id could name another process by the
  // time it is looked up.
  HANDLE self = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &self, SYNCHRONIZE, TRUE,
                         0)) {
    error = L"cannot start " + finisher + L": " + win::DescribeSystemError(::GetLastError());
    return false;
  }
  const win::KernelHandle ownHandle(self);
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
    error = L"cannot start " + finisher + L": " + win::DescribeSystemError(::GetLastError());
    return false;
  }
  const bool listed =
      ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &self, sizeof self, nullptr, nullptr);
  std::wstring commandLine = L"\"" + finisher + L"\" " + std::wstring(kFinishSelfUpdateArgument) + L" " +
                             std::to_wstring(reinterpret_cast<std::uintptr_t>(self));
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = listed ? list : nullptr;
  PROCESS_INFORMATION process{};
  const bool started = listed && ::CreateProcessW(finisher.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                                  CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                                  &startup.StartupInfo, &process);
  const DWORD code = ::GetLastError();
  ::DeleteProcThreadAttributeList(list);
  if (!started) {
    error = L"cannot start " + finisher + L": " + win::DescribeSystemError(code);
    return false;
  }
  const win::KernelHandle thread(process.hThread);
  const win::KernelHandle child(process.hProcess);
  win::LogEvent(L"[self-update] started " + finisher + L" as process " + std::to_wstring(process.dwProcessId));
  return true;
}

std::vector<std::wstring> FinishSelfUpdate(const std::wstring& updaterFolder, const std::wstring& installation) {
  std::vector<std::wstring> report;
  const std::optional<std::string> bytes = win::ReadTempJournal();
  if (!bytes) return report;
  size_t unreadable = 0;
  const std::vector<JournalLine> lines = ParseJournal(*bytes, &unreadable);
  if (unreadable > 0) {
    report.push_back(L"[self-update] " + std::to_wstring(unreadable) + L" lines of " + win::TempJournalPath() +
                     L" cannot be read: the new updater is not put in place");
    return report;
  }
  std::wstring folder = win::FinalPath(updaterFolder);
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  for (const std::wstring& install : InstallsOf(lines)) {
    const std::vector<JournalLine> own = LinesOf(lines, install);
    const JournalLine* record = PendingRecord(own);
    if (!record || !InFolder(record->path, folder)) continue;
    PutRecordInPlace(*record, lines, folder, report);
  }
  for (std::wstring& line : SettleJournal(installation, false).report) report.push_back(std::move(line));
  return report;
}

}  // namespace orv::job
