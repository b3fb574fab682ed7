/*
 * Recovery reads the journal, drops the lines it may not act on, and lets InstallReachedRecord
 * choose between finishing the install and undoing it. Temporaries go in either case, and the
 * journal is removed only when every tracked step succeeded. Steps whose file is already gone are
 * passed over, so a kept journal can be worked through again at the next start.
 * RemoveUpdaterLeftovers does nothing while a journal can still be read, so it has an effect only
 * after a recovery that removed it.
 */
#include "job/install_recovery.h"

#include <windows.h>

#include "base/journal_lines.h"
#include "base/path_rules.h"
#include "win/file_operations.h"
#include "win/handle.h"
#include "win/system_error.h"
#include "win/temp_journal.h"

namespace orv::job {
namespace {

// A folder counts as existing too, and a path whose attributes cannot be read counts as absent.
bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsTemporary(const std::wstring& path) { return win::IsUpdaterTempName(LastPartOf(path)); }

// Whether a line may be acted on: every path it names lies inside the
// installation, and what is removed or renamed on its word alone carries the
// updater's own temporary names, beside the file it stands for.
bool MayActOn(const JournalLine& line, const std::wstring& installation) {
  // Accepted before the path checks because this step leads to no change on a path of its own.
  if (line.step == JournalStep::kCommitted) return true;
  if (!IsInsideFolder(installation, line.path)) return false;
  switch (line.step) {
    case JournalStep::kTemporary:
    case JournalStep::kRecordReady:
      return IsTemporary(line.path);
    case JournalStep::kKeptAside: {
      if (!IsTemporary(line.aside) || !IsInsideFolder(installation, line.aside)) return false;
      // Both folders are normalized before comparing, so different spellings of one folder can
      // match; a path that cannot be normalized refuses the line.
      const std::optional<std::wstring> folder = NormalizeDrivePath(ParentFolderOf(line.path));
      const std::optional<std::wstring> asideFolder = NormalizeDrivePath(ParentFolderOf(line.aside));
      return folder && asideFolder && *folder == *asideFolder;
    }
    // New files and folders carry the release's own names, so lying inside the installation is all
    // that can be asked of them.
    default:
      return true;
  }
}

// Reads the thread's last error, so call it right after the system call that failed, before
// another one overwrites the code.
std::wstring Failed(const std::wstring& what) { return what + L": " + win::DescribeSystemError(::GetLastError()); }

}  // namespace

std::wstring InstallationFolderOf(const std::wstring& appDir) {
  std::wstring full = win::FullPath(appDir + L"..\\");
  if (!full.empty() && full.back() != L'\\') full += L'\\';
  return full;
}

std::vector<std::wstring> RecoverInterruptedInstall(const std::wstring& installation) {
  std::vector<std::wstring> report;
  const std::optional<std::string> bytes = win::ReadTempJournal();
  if (!bytes) return report;
  std::vector<JournalLine> lines;
  bool installed = false;
  for (JournalLine& line : ParseJournal(*bytes)) {
    if (!MayActOn(line, installation)) {
      report.push_back(L"[journal] ignored a line naming " + line.path +
                       (line.aside.empty() ? L"" : L" and " + line.aside) + L": not the updater's, or not inside " +
                       installation);
      continue;
    }
    // Only chooses whether the outcome is reported; a journal with nothing but temporaries is
    // tidied without claiming an install was under way.
    installed = installed || (line.step != JournalStep::kTemporary && line.step != JournalStep::kCommitted);
    lines.push_back(std::move(line));
  }
  bool clean = true;
  // Decided once, before anything is deleted or renamed, because the decision is given Exists and
  // the steps below change what it would find.
  const bool reachedRecord = InstallReachedRecord(lines, Exists);
  if (installed) {
    report.push_back(reachedRecord ? L"[journal] a killed run had installed its release: finishing it"
                                   : L"[journal] a killed run had not installed its release: undoing it");
  }
  if (reachedRecord) {
    for (const JournalLine& line : lines) {
      if (line.step != JournalStep::kKeptAside || !Exists(line.aside)) continue;
      if (::DeleteFileW(line.aside.c_str())) {
        report.push_back(L"[journal] removed " + line.aside + L", kept aside for " + line.path);
      } else {
        clean = false;
        report.push_back(L"[journal] " + Failed(L"cannot remove " + line.aside));
      }
    }
  } else {
    // Backwards, so that files go before the folders made for them.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
      // For a journal that lists a new folder and then a new file in it, the walk deletes the file
      // first, which leaves the folder empty for RemoveDirectoryW.
      if (line->step == JournalStep::kNewFile && Exists(line->path)) {
        if (::DeleteFileW(line->path.c_str())) {
          report.push_back(L"[journal] removed the new " + line->path);
        } else {
          clean = false;
          report.push_back(L"[journal] " + Failed(L"cannot remove the new " + line->path));
        }
      } else if (line->step == JournalStep::kKeptAside && Exists(line->aside)) {
        // The replace flag lets the old file take its place back in one rename even when the new
        // version already stands there; without it the move would fail. When the aside file is
        // missing, whatever is at the path stays.
        if (::MoveFileExW(line->aside.c_str(), line->path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
          report.push_back(L"[journal] put back " + line->path);
        } else {
          clean = false;
          report.push_back(L"[journal] " + Failed(L"cannot put back " + line->path));
        }
      } else if (line->step == JournalStep::kNewFolder) {
        // Only when empty: a folder that holds anything else stays.
        ::RemoveDirectoryW(line->path.c_str());
      }
    }
  }
  for (const JournalLine& line : lines) {
    if (line.step != JournalStep::kTemporary && line.step != JournalStep::kRecordReady) continue;
    // A failed deletion does not clear the clean flag: a temporary that is already gone is an
    // ordinary case and must not keep the journal alive.
    if (::DeleteFileW(line.path.c_str())) report.push_back(L"[journal] removed " + line.path);
  }
  // After a failed step the journal must stay, as it is the record of which aside file belongs to
  // which path.
  if (clean) {
    win::RemoveTempJournal();
  } else {
    report.push_back(L"[journal] kept for the next start: not every step could be done");
  }
  return report;
}

}  // namespace orv::job

namespace orv::job {

std::vector<std::wstring> RemoveUpdaterLeftovers(const std::wstring& appDir) {
  std::vector<std::wstring> report;
  if (win::ReadTempJournal()) return report;
  // The folder names are joined directly to the pattern and the file names, so appDir must end
  // with its separator.
  for (const std::wstring& folder : {appDir, appDir + L"language\\"}) {
    WIN32_FIND_DATAW found;
    const win::FindHandle search(::FindFirstFileW((folder + L"orv~*.tmp").c_str(), &found));
    if (!search) continue;
    do {
      // The wildcard is only a first cut; IsUpdaterTempName decides, and folders are never
      // deleted.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !win::IsUpdaterTempName(found.cFileName)) continue;
      const std::wstring path = folder + found.cFileName;
      report.push_back(::DeleteFileW(path.c_str()) ? L"[self-update] removed " + path + L", kept aside by an earlier run"
                                                   : L"[self-update] " + Failed(L"cannot remove " + path));
    } while (::FindNextFileW(search.Get(), &found));
  }
  return report;
}

}  // namespace orv::job
