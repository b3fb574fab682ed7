#include "job/install/install_recovery.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "base/journal_lines.h"
#include "base/path_rules.h"
#include "base/text_rules.h"
#include "job/install/install_file_steps.h"
#include "job/install/read_only_aside.h"
#include "win/crypto.h"
#include "win/file_operations.h"
#include "win/final_path.h"
#include "win/handle.h"
#include "win/system_error.h"
#include "win/temp_journal.h"

namespace orv::job {
namespace {

bool IsTemporary(const std::wstring& path) { return win::IsUpdaterTempName(LastPartOf(path)); }

std::wstring Failed(const std::wstring& what) { return what + L": " + win::DescribeSystemError(::GetLastError()); }

// The folder `path` lies in; a drive's root with its separator ("C:" alone
// is no absolute path).
std::wstring FolderOf(const std::wstring& path) {
  std::wstring folder(ParentFolderOf(path));
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  return folder;
}

// Journal paths in their final form: each folder resolved once.
class FinalPaths {
 public:
  std::wstring Of(const std::wstring& path) {
    if (path.empty()) return path;
    const std::wstring folder(ParentFolderOf(path));
    if (folder.empty()) return path;
    auto found = folders_.find(folder);
    if (found == folders_.end()) found = folders_.emplace(folder, win::FinalPath(folder)).first;
    // A drive's root ends in its separator already.
    const std::wstring& final = found->second;
    return final + (!final.empty() && final.back() == L'\\' ? L"" : L"\\") + std::wstring(LastPartOf(path));
  }
  JournalLine Of(JournalLine line) {
    line.path = Of(line.path);
    line.aside = Of(line.aside);
    return line;
  }

 private:
  std::map<std::wstring, std::wstring> folders_;
};

// Whether a line may be acted on: every path it names lies inside the
// installation, and what is removed or renamed on its word alone carries the
// updater's own temporary names, beside the file it stands for.
bool MayActOn(const JournalLine& line, const std::wstring& installation) {
  switch (line.step) {
    case JournalStep::kBegin:
    case JournalStep::kCommitted:
    case JournalStep::kRolledBack:
    case JournalStep::kSettled:
      return true;
    default:
      break;
  }
  if (!IsInsideFolder(installation, line.path)) return false;
  switch (line.step) {
    case JournalStep::kTemporary:
      return IsTemporary(line.path);
    case JournalStep::kKeptAside:
    case JournalStep::kRetired: {
      if (!IsTemporary(line.aside) || !IsInsideFolder(installation, line.aside)) return false;
      const std::optional<std::wstring> folder = NormalizeDrivePath(FolderOf(line.path));
      const std::optional<std::wstring> asideFolder = NormalizeDrivePath(FolderOf(line.aside));
      return folder && asideFolder && *folder == *asideFolder;
    }
    default:
      return true;
  }
}

std::wstring RefusedLine(const JournalLine& line, const std::wstring& installation) {
  return L"[journal] ignored a line naming " + line.path + (line.aside.empty() ? L"" : L" and " + line.aside) +
         L": not the updater's, or not inside " + installation + L"; the journal is kept";
}

// The record's SHA-256 as the journal notes it; empty when there is none.
std::wstring RecordDigest(const std::wstring& path) {
  const std::optional<win::FileDigest> digest = win::Sha256OfFile(path);
  if (!digest) return std::wstring();
  const std::string hex = win::ToHex(digest->sha256);
  return std::wstring(hex.begin(), hex.end());
}

// A committed install's kept-aside files go. One whose file is missing is put
// back instead: a copy is never removed while it is the only one. A retired
// file is meant to be missing. Lines that may not be acted on are passed
// over: what they name stays as it is.
bool Finish(const std::vector<JournalLine>& own, const std::wstring& installation, std::vector<std::wstring>& report) {
  bool done = true;
  for (const JournalLine& line : LastAsides(own)) {
    if (!MayActOn(line, installation)) {
      report.push_back(L"[journal] left " + line.aside + L" as it is: it is not inside " + installation);
      continue;
    }
    if (!PathExists(line.aside)) continue;
    if (line.step != JournalStep::kRetired && !PathExists(line.path)) {
      if (PutBack(line.aside, line.path)) {
        report.push_back(L"[journal] put back " + line.path + L": it was missing");
      } else {
        done = false;
        report.push_back(L"[journal] " + Failed(L"cannot put back " + line.path));
      }
    } else if (RemoveKeptAside(line.aside)) {
      report.push_back(L"[journal] removed " + line.aside + L", kept aside for " + line.path);
    } else {
      done = false;
      report.push_back(L"[journal] " + Failed(L"cannot remove " + line.aside) + L", kept aside for " + line.path);
    }
  }
  // Folders that retired files left empty, innermost first as noted.
  for (const JournalLine& line : own) {
    if (line.step == JournalStep::kLeftFolder) RemoveEmptyFolder(line.path);
  }
  return done;
}

// An install that did not reach its record is undone, backwards, so that
// files go before the folders made for them. Of the asides noted for a path
// only the last goes back: an earlier one names a file that is not this
// install's. The running updater's own image is never put back over: it is
// an updater that starts, whichever it is, and Windows would refuse the
// rename for as long as it runs; its aside is left to RemoveUpdaterLeftovers.
// Returns a path that could not be undone, or empty.
std::wstring Undo(const std::vector<JournalLine>& own, const std::wstring& runningImage,
                  std::vector<std::wstring>& report) {
  std::map<std::wstring, std::wstring> lastAside;
  for (const JournalLine& line : LastAsides(own)) lastAside[line.path] = line.aside;
  std::wstring stuck;
  for (auto line = own.rbegin(); line != own.rend(); ++line) {
    if (line->step == JournalStep::kNewFile && PathExists(line->path)) {
      if (RemoveFile(line->path)) {
        report.push_back(L"[journal] removed the new " + line->path);
      } else {
        if (stuck.empty()) stuck = line->path;
        report.push_back(L"[journal] " + Failed(L"cannot remove the new " + line->path));
      }
    } else if ((line->step == JournalStep::kKeptAside || line->step == JournalStep::kRetired) &&
               lastAside[line->path] == line->aside && PathExists(line->aside)) {
      if (EqualFoldingAscii(line->path, runningImage)) {
        report.push_back(L"[journal] left " + line->path + L" as it is: it is the running updater");
      } else if (PutBack(line->aside, line->path)) {
        report.push_back(L"[journal] put back " + line->path);
      } else {
        if (stuck.empty()) stuck = line->path;
        report.push_back(L"[journal] " + Failed(L"cannot put back " + line->path));
      }
    } else if (line->step == JournalStep::kNewFolder) {
      RemoveEmptyFolder(line->path);
    }
  }
  return stuck;
}

std::mutex& InstallationsLock() {
  static std::mutex lock;
  return lock;
}

// Installs of this process whose commit another process makes (the updater's
// own executable, which it cannot replace while it runs).
std::set<std::wstring>& HandedOverInstalls() {
  static std::set<std::wstring> installs;
  return installs;
}

bool IsHandedOver(const std::wstring& install) {
  const std::lock_guard lock(InstallationsLock());
  return HandedOverInstalls().count(install) != 0;
}

}  // namespace

std::wstring InstallationFolderOf(const std::wstring& appDir) {
  // Once: the journal's lines are written and read in this one spelling for
  // the whole run, whatever becomes of the folder's names meanwhile.
  static std::map<std::wstring, std::wstring> resolved;
  const std::lock_guard lock(InstallationsLock());
  const auto found = resolved.find(appDir);
  if (found != resolved.end()) return found->second;
  std::wstring full = win::FinalPath(win::FullPath(appDir + L"..\\"));
  if (!full.empty() && full.back() != L'\\') full += L'\\';
  resolved.emplace(appDir, full);
  return full;
}

JournalSettling SettleJournal(const std::wstring& installationAsGiven, bool temporariesToo) {
  JournalSettling settling;
  std::vector<std::wstring>& report = settling.report;
  const std::optional<std::string> bytes = win::ReadTempJournal();
  if (!bytes) return settling;
  std::wstring installation = win::FinalPath(installationAsGiven);
  if (!installation.empty() && installation.back() != L'\\') installation += L'\\';
  size_t unreadable = 0;
  FinalPaths finalPaths;
  std::vector<JournalLine> lines;
  for (JournalLine& line : ParseJournal(*bytes, &unreadable)) lines.push_back(finalPaths.Of(std::move(line)));
  if (unreadable > 0) {
    // The line that cannot be read may be the one that decides (a commit, a
    // roll-back, an aside): nothing is undone, finished or removed on the others' word.
    settling.unsettled = win::TempJournalPath();
    report.push_back(L"[journal] " + std::to_wstring(unreadable) + L" lines of " + win::TempJournalPath() +
                     L" cannot be read; nothing of it is undone or finished, the journal is kept and no install "
                     L"begins until it is dealt with");
    return settling;
  }
  const std::wstring runningImage = finalPaths.Of(win::FullPath(win::ExecutablePath()));

  bool keep = false;
  bool everyInstallSettled = true;
  std::vector<JournalLine> settledNow;
  for (const std::wstring& install : InstallsOf(lines)) {
    const std::vector<JournalLine> own = LinesOf(lines, install);
    if (IsHandedOver(install)) {
      // Its commit is another process's to make once this one has ended.
      everyInstallSettled = false;
      continue;
    }
    // A record is evidence only where the journal may act: a file elsewhere proves nothing of this installation.
    const auto recordDigest = [&installation](const std::wstring& path) {
      return IsInsideFolder(installation, path) ? RecordDigest(path) : std::wstring();
    };
    // A record that is there but cannot be read proves nothing either way:
    // judged as missing, the old files would go back under the new record.
    const auto unreadableRecord = std::find_if(own.begin(), own.end(), [&](const JournalLine& line) {
      return line.step == JournalStep::kRecordReady && IsInsideFolder(installation, line.path) &&
             PathExists(line.path) && RecordDigest(line.path).empty();
    });
    if (unreadableRecord != own.end()) {
      keep = true;
      everyInstallSettled = false;
      if (settling.unsettled.empty()) settling.unsettled = unreadableRecord->path;
      report.push_back(L"[journal] the install " + install + L" is left as it is: its record " +
                       unreadableRecord->path + L" cannot be read now");
      continue;
    }
    const InstallOutcome outcome = OutcomeOf(own, recordDigest);
    if (outcome == InstallOutcome::kSettled) continue;
    std::vector<const JournalLine*> refused;
    for (const JournalLine& line : own) {
      if (!MayActOn(line, installation)) refused.push_back(&line);
    }
    bool done = false;
    if (outcome == InstallOutcome::kCommitted) {
      // Its commit is proven: finishing removes only what may be acted on, and
      // what lies elsewhere (an installation that was moved) stays where it is.
      report.push_back(L"[journal] a killed run had installed its release: finishing it (install " + install + L")");
      done = Finish(own, installation, report);
    } else if (!refused.empty()) {
      // Its state cannot be known from what may be acted on: nothing of it is touched.
      for (const JournalLine* line : refused) report.push_back(RefusedLine(*line, installation));
      if (settling.unsettled.empty()) settling.unsettled = refused.front()->path;
      report.push_back(L"[journal] the install " + install + L" is left as it is: some of its lines were refused");
    } else {
      report.push_back(L"[journal] a killed run had not installed its release: undoing it (install " + install + L")");
      const std::wstring stuck = Undo(own, runningImage, report);
      done = stuck.empty();
      if (!done && settling.unsettled.empty()) settling.unsettled = stuck;
    }
    if (done) {
      settledNow.push_back({JournalStep::kSettled, install, {}, {}, {}});
    } else {
      keep = true;
      everyInstallSettled = false;
    }
  }

  // The temporaries the journal is to keep naming: those still there, and the refused ones.
  std::vector<JournalLine> temporariesLeft;
  for (const JournalLine& line : lines) {
    if (line.step != JournalStep::kTemporary) continue;
    if (!MayActOn(line, installation)) {
      keep = true;
      temporariesLeft.push_back(line);
      report.push_back(RefusedLine(line, installation));
      continue;
    }
    if (!PathExists(line.path)) continue;
    if (!temporariesToo) {
      temporariesLeft.push_back(line);
    } else if (RemoveFile(line.path)) {
      report.push_back(L"[journal] removed " + line.path);
    } else {
      keep = true;
      temporariesLeft.push_back(line);
      report.push_back(L"[journal] " + Failed(L"cannot remove " + line.path));
    }
  }
  if (!keep) {
    win::RemoveTempJournal();
    return settling;
  }
  if (everyInstallSettled) {
    // No install is left to judge: the journal keeps only its temporaries.
    if (temporariesLeft.empty()) {
      win::RemoveTempJournal();
      return settling;
    }
    std::string compacted;
    for (const JournalLine& line : temporariesLeft) compacted += FormatJournalLine(line);
    if (compacted == *bytes || win::ReplaceTempJournal(*bytes, temporariesLeft)) {
      report.push_back(L"[journal] kept for the next start with its " + std::to_wstring(temporariesLeft.size()) +
                       L" temporaries left: every install in it is settled");
      return settling;
    }
  }
  // Settled installs are never acted on again, whatever later installs do at their paths.
  if (!settledNow.empty()) win::NoteInJournal(settledNow, true);
  report.push_back(L"[journal] kept for the next start: not every step could be done");
  return settling;
}

void LeaveInstallToAnotherProcess(const std::wstring& install) {
  const std::lock_guard lock(InstallationsLock());
  HandedOverInstalls().insert(install);
}

std::vector<std::wstring> RecoverInterruptedInstall(const std::wstring& installation) {
  return SettleJournal(installation, true).report;
}

void NoteInstallSettled(const std::wstring& install) {
  if (!win::NoteInJournal({{JournalStep::kSettled, install, {}, {}, {}}}, true)) return;
  const std::optional<std::string> bytes = win::ReadTempJournal();
  if (!bytes) return;
  size_t unreadable = 0;
  const std::vector<JournalLine> lines = ParseJournal(*bytes, &unreadable);
  if (unreadable > 0) return;
  for (const std::wstring& other : InstallsOf(lines)) {
    const std::vector<JournalLine> own = LinesOf(lines, other);
    if (own.back().step != JournalStep::kSettled) return;
  }
  // Temporaries are few; one outside the installation was refused at the start and keeps the journal.
  const std::wstring journal = win::TempJournalPath();
  const std::wstring installation = win::FinalPath(std::wstring(ParentFolderOf(ParentFolderOf(journal))));
  FinalPaths finalPaths;
  for (const JournalLine& line : lines) {
    if (line.step == JournalStep::kTemporary && !MayActOn(finalPaths.Of(line), installation)) return;
  }
  win::RemoveTempJournal();
}

}  // namespace orv::job

namespace orv::job {

std::vector<std::wstring> RemoveUpdaterLeftovers(const std::wstring& appDir) {
  std::vector<std::wstring> report;
  if (win::ReadTempJournal()) return report;
  for (const std::wstring& folder : {appDir, appDir + L"language\\"}) {
    WIN32_FIND_DATAW found;
    const win::FindHandle search(::FindFirstFileW((folder + L"orv~*.tmp").c_str(), &found));
    if (!search) continue;
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !win::IsUpdaterTempName(found.cFileName)) continue;
      const std::wstring path = folder + found.cFileName;
      report.push_back(RemoveFile(path) ? L"[self-update] removed " + path + L", kept aside by an earlier run"
                                        : L"[self-update] " + Failed(L"cannot remove " + path));
    } while (::FindNextFileW(search.Get(), &found));
  }
  return report;
}

}  // namespace orv::job
