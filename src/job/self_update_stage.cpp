// After the client's release: the updater's own files, when the release
// carries another updater than the one running. They are fetched and checked
// like the client's, then put in place as one transaction of their own whose
// commit point is the executable itself, the way a version record is: the
// other files go first, then the new executable is written whole beside the
// running one and noted as the install's record. The running image is never
// moved (so no moment lacks an Orv_Update.exe): a copy of this updater renames
// the new one over it once this process has ended (self_update_finish.h).
// The status log gets no line of it: the user asked for the client's update,
// which has succeeded or not whatever becomes of this.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "job/ways/file_transfer.h"
#include "job/install/install_recovery.h"
#include "job/install/install_transaction.h"
#include "job/self_update_finish.h"
#include "job/staged_file_check.h"
#include "job/update_job.h"
#include "win/crypto.h"
#include "win/diagnostic_log.h"
#include "win/file_operations.h"
#include "win/system_error.h"
#include "win/temp_journal.h"
#include "win/whole_file.h"

namespace orv::job {
namespace {

void Log(const std::wstring& line) { win::LogEvent(L"[self-update] " + line); }

// True when the file at `path` already is the one the release gives.
bool AlreadyInPlace(const std::wstring& path, const manifest::UpdaterFile& file) {
  const std::optional<win::FileDigest> digest = win::Sha256OfFile(path);
  if (!digest || digest->size != file.size) return false;
  const std::string hex = win::ToHex(digest->sha256);
  return std::wstring(hex.begin(), hex.end()) == file.sha256;
}

// The executables whose new version waits for this process to end, so that
// another job of this run does not prepare it again.
class HandedOverExecutables {
 public:
  static bool Holds(const std::wstring& executable) {
    const std::lock_guard guard(Lock());
    return Executables().count(executable) != 0;
  }
  static void Add(const std::wstring& executable) {
    const std::lock_guard guard(Lock());
    Executables().insert(executable);
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::set<std::wstring>& Executables() {
    static std::set<std::wstring> executables;
    return executables;
  }
};

// A copy of the running executable beside it: the finishing copy. It is no
// temporary of the journal's, which would then wait for the copy to end before
// it could go; like an old executable kept aside it is one of the updater's
// leftovers (RemoveUpdaterLeftovers).
std::wstring CopyOfExecutable(const std::wstring& executable, const std::wstring& folder) {
  const std::wstring spare = win::NewTempName(folder);
  if (!::CopyFileW(executable.c_str(), spare.c_str(), TRUE)) return {};
  // A copy takes the attributes of its source: a read-only one could not be removed.
  ::SetFileAttributesW(spare.c_str(), FILE_ATTRIBUTE_NORMAL);
  return spare;
}

}  // namespace

std::wstring UpdateJob::UpdaterFilePath(const manifest::UpdaterFile& file) const {
  return file.dir.empty() ? environment_.updaterExecutable : AppDir() + file.dir + file.fileName;
}

void UpdateJob::UpdateSelf(const manifest::Release& release) {
  try {
    // Code is only ever taken from a release whose signature was checked.
    if (!release.Verified() || !release.Updater() || environment_.updaterExecutable.empty()) return;
    const manifest::UpdaterRelease& updater = *release.Updater();
    if (updater.version == environment_.updaterVersion) return;
    if (HandedOverExecutables::Holds(environment_.updaterExecutable)) {
      Log(L"the new executable waits beside " + environment_.updaterExecutable +
          L" already: it takes its place once this updater has ended");
      return;
    }

    std::vector<const manifest::UpdaterFile*> changed;
    for (const manifest::UpdaterFile& file : updater.files) {
      if (!AlreadyInPlace(UpdaterFilePath(file), file)) changed.push_back(&file);
    }
    // The executable last: putting it in place is the commit.
    std::stable_partition(changed.begin(), changed.end(),
                          [](const manifest::UpdaterFile* file) { return !file->dir.empty(); });
    const bool executableChanges = !changed.empty() && changed.back()->dir.empty();
    std::vector<std::wstring> targets;
    // The executable is no target: it is renamed over, never kept aside.
    for (const manifest::UpdaterFile* file : changed) {
      if (!file->dir.empty()) targets.push_back(UpdaterFilePath(*file));
    }
    if (changed.empty()) {
      Log(L"the release's updater " + updater.version + L" differs from this one, " + environment_.updaterVersion +
          L", but its files are in place already");
      return;
    }
    Log(L"from " + environment_.updaterVersion + L" to " + updater.version + L": " + std::to_wstring(changed.size()) +
        L" of " + std::to_wstring(updater.files.size()) + L" files differ");

    // Every file is here and checked before anything is changed.
    const std::wstring stagingPrefix = AppDir() + L"DownLoad\\";
    win::CreateFolderTree(AppDir() + L"DownLoad");
    win::HttpClient http;
    http.SetStopCheck([this] { return Terminated(); });
    std::vector<FetchedFile> fetched;
    const auto letGoOfAll = [&fetched] {
      for (FetchedFile& file : fetched) LetGo(file);
    };
    for (const manifest::UpdaterFile* file : changed) {
      StagedFile staged;
      staged.record = DownloadRecord{file->fileName, file->dir, updater.version, BaseUrl + file->downAddress,
                                     file->size, file->sha256};
      FetchedFile received = FetchFile(http, staged.record, AppDir(), stagingPrefix, true, {});
      const bool stopped = received.stopped || Terminated();
      const bool whole = received.held != nullptr;
      staged.held = received.held;
      fetched.push_back(std::move(received));
      if (stopped || !whole) {
        letGoOfAll();
        Log((stopped ? L"stopped while fetching " : L"cannot fetch ") + staged.record.downUrl +
            L"; the updater is unchanged");
        return;
      }
      staged.stagedPath = staged.held->Path();
      if (const std::wstring mismatch = HoldAndCheckStagedFile(staged, true); !mismatch.empty()) {
        letGoOfAll();
        Log(staged.record.downUrl + L" is not the file the release signed (" + mismatch +
            L"); the updater is unchanged");
        return;
      }
    }

    // What the client's install left in the journal is finished first: one
    // transaction at a time, or the next start could not tell which it undoes.
    WaitForCommittedInstall();
    const std::wstring installation = InstallationFolderOf(AppDir());
    if (win::ReadTempJournal()) {
      // A settled install may stay in the journal (a kept-aside file another
      // program still maps): only one that is neither finished nor undone waits.
      const JournalSettling settling = SettleJournal(installation, false);
      for (const std::wstring& line : settling.report) win::LogEvent(line);
      if (!settling.unsettled.empty()) {
        Log(L"the journal still holds an unsettled install (" + settling.unsettled +
            L"); the updater's own update waits for another run");
        letGoOfAll();
        return;
      }
    }

    ProtectedPart replacing(*this);
    const std::wstring executable = environment_.updaterExecutable;
    InstallTransaction transaction;
    std::wstring failure;
    const DWORD attributes = executableChanges ? ::GetFileAttributesW(executable.c_str()) : INVALID_FILE_ATTRIBUTES;
    // Windows refuses to rename over a read-only file: found out before anything changes.
    bool placed = attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    if (!placed) failure = executable + L" is read-only";
    placed = placed && transaction.Begin(targets, failure);
    const size_t placedByRename = fetched.size() - (executableChanges ? 1 : 0);
    for (size_t i = 0; placed && i < placedByRename; ++i) placed = transaction.Place(i, fetched[i].held, failure);
    std::wstring finisher;
    if (placed && executableChanges) {
      // Read back from the held file, which nobody could write since its digest was taken; checked once more.
      const std::optional<std::string> bytes = win::ReadWholeFile(fetched.back().held->Path());
      const std::optional<std::string> digest = bytes ? win::Sha256(*bytes) : std::nullopt;
      const std::string hex = digest ? win::ToHex(*digest) : std::string();
      if (!bytes || bytes->size() != changed.back()->size ||
          std::wstring(hex.begin(), hex.end()) != changed.back()->sha256) {
        placed = false;
        failure = L"cannot read back the new executable held at " + fetched.back().held->Path();
      } else {
        placed = transaction.PrepareRecordFor(executable, *bytes, failure);
      }
      if (placed) {
        finisher = CopyOfExecutable(executable, AppDir());
        placed = !finisher.empty();
        if (!placed) failure = L"cannot keep a copy of " + executable + L" beside it";
      }
      if (placed && !environment_.startFinisher) {
        placed = false;
        failure = L"nothing can put the new executable in place once this updater has ended";
      }
      placed = placed && environment_.startFinisher(finisher, failure);
    }
    if (!placed) {
      Log(L"cannot put the new files in place: " + failure);
      transaction.RollBack();
      letGoOfAll();
      if (!finisher.empty()) ::DeleteFileW(finisher.c_str());
      Log(L"every file of the updater is back as it was");
      return;
    }
    if (executableChanges) {
      const std::wstring prepared = transaction.PreparedRecord();
      LeaveInstallToAnotherProcess(transaction.HandOver());
      HandedOverExecutables::Add(executable);
      for (FetchedFile& file : fetched) file.kept.reset();
      // The new executable was written beside its place; its staged copy goes.
      fetched.back().held->Discard();
      Log(L"the updater " + updater.version + L" waits as " + prepared + L": " + finisher + L" puts it at " +
          executable + L" once this updater has ended, and it runs from the next start");
      return;
    }
    if (!transaction.Commit()) {
      // Without a record the journal's line is the only evidence of the commit.
      Log(L"cannot note the commit in the journal: the updater's files go back");
      transaction.RollBack();
      letGoOfAll();
      return;
    }
    for (FetchedFile& file : fetched) file.kept.reset();
    InstallTransaction::AfterCommit work = transaction.TakeAfterCommit();
    FinishCommitted(work);
    Log(L"the updater " + updater.version + L" is in place and runs from the next start");
  } catch (...) {
    Log(L"ended by an unexpected failure");
  }
}

}  // namespace orv::job
