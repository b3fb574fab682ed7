// After the client's release: the updater's own files, when the release
// carries another updater than the one running. They are fetched and checked
// like the client's, then put in place as one transaction of their own (the
// running executable is renamed aside, which Windows allows, and the new one
// takes its place); the new updater runs from the next start, which removes
// what was kept aside. The status log gets no line of it: the user asked for
// the client's update, which has succeeded or not whatever becomes of this.
#include <windows.h>

#include "job/file_transfer.h"
#include "job/install_recovery.h"
#include "job/install_transaction.h"
#include "job/staged_file_check.h"
#include "job/update_job.h"
#include "win/crypto.h"
#include "win/diagnostic_log.h"
#include "win/file_operations.h"
#include "win/temp_journal.h"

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

    std::vector<const manifest::UpdaterFile*> changed;
    std::vector<std::wstring> targets;
    for (const manifest::UpdaterFile& file : updater.files) {
      const std::wstring target = UpdaterFilePath(file);
      if (AlreadyInPlace(target, file)) continue;
      changed.push_back(&file);
      targets.push_back(target);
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
      for (const std::wstring& line : RecoverInterruptedInstall(installation)) win::LogEvent(line);
      if (win::ReadTempJournal()) {
        Log(L"the journal still holds the client's install; the updater's own update waits for another run");
        letGoOfAll();
        return;
      }
    }

    ProtectedPart replacing(*this);
    InstallTransaction transaction;
    std::wstring failure;
    bool placed = transaction.Begin(targets, failure);
    for (size_t i = 0; placed && i < fetched.size(); ++i) placed = transaction.Place(i, fetched[i].held, failure);
    if (!placed) {
      Log(L"cannot put the new files in place: " + failure);
      transaction.RollBack();
      letGoOfAll();
      Log(L"every file of the updater is back as it was");
      return;
    }
    transaction.Commit();
    for (FetchedFile& file : fetched) file.kept.reset();
    InstallTransaction::AfterCommit work = transaction.TakeAfterCommit();
    // The running executable cannot be removed while it runs; its aside is
    // the last one kept (the executable is the last target, and it was
    // there). The next start removes it (RemoveUpdaterLeftovers).
    if (changed.back()->dir.empty() && !work.keptAside.empty()) {
      Log(L"the old executable stays as " + work.keptAside.back() + L" until the next start");
      work.keptAside.pop_back();
    }
    FinishCommitted(work);
    Log(L"the updater " + updater.version + L" is in place and runs from the next start");
  } catch (...) {
    Log(L"ended by an unexpected failure");
  }
}

}  // namespace orv::job
