// The update job: one update from the server's manifest to the installed
// files, on a worker thread of its own. Stages: fetch the manifest, select the
// files, download them into the staging folder, close the client and install;
// then store the manifest as the local version record and offer to start the
// client. The manifest is read once, right after the fetch, into the release
// every later stage works from (a job started from the start-up check's release
// fetches and reads nothing, and judges that release again); in a verifying
// build a manifest that is not believed ends the job like one that cannot be
// read. Stop requests take effect at the check points between stages, before
// each download, and abort a transfer in progress.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "job/download_record.h"
#include "job/install/install_transaction.h"
#include "job/job_environment.h"
#include "job/selection.h"
#include "job/stage_progress.h"
#include "job/stage_result.h"
#include "manifest/local_version_record.h"
#include "manifest/release.h"
#include "win/http_client.h"
#include "win/worker_thread.h"

namespace orv::job {

class FetchAhead;
struct FetchedFile;
struct TransferWatches;

// One line in the diagnostic log for a transfer: its address, status and size, or why it failed.
void LogTransfer(const std::wstring& url, const win::HttpResult& result);

class UpdateJob : public win::WorkerThread {
 public:
  // Start it with WorkerThread::Start<UpdateJob>(...).
  // `prefetched` is the release the start-up check read (shared with the
  // window): the job judges it again against its own trust and the record as
  // it finds it, without fetching or reading the manifest again. Without one
  // the job fetches the manifest.
  UpdateJob(JobEnvironment environment, std::wstring url, std::shared_ptr<const manifest::Release> prefetched,
            bool updateAll);
  // A manifest's bytes given instead of fetching them (none when empty); the job reads them.
  UpdateJob(JobEnvironment environment, std::wstring url, std::string prefetchedText, bool updateAll);

  const std::wstring Url;
  const std::wstring BaseUrl;  // Url up to and including its last "/"
  const bool UpdateAll;
  const std::shared_ptr<const manifest::Release> PrefetchedRelease;
  const std::shared_ptr<const std::string> PrefetchedText;

  // The stages. Each takes what it works on and returns what it made.
  struct Fetched {
    StageResult result = StageResult::kFailed;
    std::string manifestText;
  };
  Fetched FetchManifest();

  struct Selected {
    StageResult result = StageResult::kFailed;
    DownloadList downloads;
    std::vector<Retirement> retirements;  // whatever the files selected: "update all" retires the same
  };
  // `release` is null when the manifest could not be read or was not believed.
  Selected SelectFiles(const manifest::Release* release, const manifest::LocalVersionRecord& installed);

  struct Downloaded {
    StageResult result = StageResult::kFailed;
    StagedFiles staged;
  };
  // Before anything is fetched: kFailed, with the line said, when the staging
  // or the installation volume has less room than the update needs (space_stage.cpp).
  StageResult CheckDiskSpace(const DownloadList& downloads, std::uint64_t recordBytes, bool verifying);
  // At a failure: when a write found the disk full since the run began, the
  // status log and the diagnostic log say so.
  void SayIfDiskFull() const;

  // `verifying`: files whose size or digest the release does not give are not requested.
  Downloaded DownloadFiles(const DownloadList& downloads, bool verifying);

  // Every file to be installed is staged, held and matches the release; when
  // any is not, the first of them in list order gets its failure line and
  // nothing further happens (the client is not asked to close).
  StageResult CheckStagedFiles(StagedFiles& staged, bool verifying);

  // Closes the client (with the user's consent) and installs every staged
  // file, then `record` as the new version record, as one transaction: on any
  // failure every file is back as it was. Without a record the files alone
  // are committed. Of `retirements`, the copies that are a retired version
  // (retired_copies.h) go in the same transaction.
  StageResult InstallFiles(StagedFiles& staged, bool verifying, const std::string* record = nullptr,
                           const std::vector<Retirement>& retirements = {});

  // The updater's own release, after the client's: when `release` is verified
  // and carries an updater other than the running one, its files that differ
  // are fetched, checked and put in place as one transaction (self_update_stage.cpp).
  // Only the diagnostic log hears of it.
  void UpdateSelf(const manifest::Release& release);

  // Prepares the run's HTTP client as the thread body does; for driving single stages.
  void BeginRun();
  // Waits until a committed install has let go of its files and removed the
  // ones it kept aside.
  void WaitForCommittedInstall();
  ~UpdateJob() override;

 protected:
  void Execute() override;

 private:
  // The install stage and the record that follows it, which nothing may cut off.
  class ProtectedPart {
   public:
    explicit ProtectedPart(UpdateJob& job) : job_(job) { job_.SetInProtectedPart(true); }
    ~ProtectedPart() { End(); }
    ProtectedPart(const ProtectedPart&) = delete;
    ProtectedPart& operator=(const ProtectedPart&) = delete;
    void End() { job_.SetInProtectedPart(false); }

   private:
    UpdateJob& job_;
  };

  void Run();
  // Where one of the updater's own files is installed.
  std::wstring UpdaterFilePath(const manifest::UpdaterFile& file) const;
  // The client's window asked to close, with the user's consent: kGoOn once
  // it has gone (or was not there), kFailed with the line said.
  StageResult CloseClient();
  // The offered release judged against `installed`: null, with the reason in
  // `refusal`, when it is not believed (`cause` then tells a manifest that was
  // read, by why, from bytes that are none: kNone). A prefetched release is judged again
  // as it is where it can be, or read again from its own bytes; otherwise
  // `manifestText` is read.
  std::shared_ptr<const manifest::Release> Admit(std::shared_ptr<const std::string> manifestText,
                                                 const manifest::LocalVersionRecord& installed,
                                                 std::wstring& refusal, manifest::RefusalCause& cause) const;
  // Does that on a thread of its own, which the job waits for before it
  // starts the client and before it ends.
  void FinishCommittedLater(InstallTransaction::AfterCommit work);
  // A check point: true when the job is to end here.
  bool StopsAt(CheckPoint point) const;
  void Status(const std::wstring& line) const;
  void SetIdleButtons() const;
  // A Yes/No question to the user (true for Yes); the window then has the keyboard again.
  bool Ask(const std::wstring& question) const;
  std::wstring FetchFailureLine() const;
  const JobWindow& Window() const { return *environment_.window; }
  const i18n::MessageCatalogue& Messages() const { return Window().Messages(); }
  const std::wstring& AppDir() const { return Window().AppDir(); }

  // Progress of the transfer in progress.
  void TransferBegins(std::int64_t announced);
  void TransferMoves(std::int64_t bytesSoFar);
  void ShowPercent(int percent);

  // The task-bar button: the download stage's progress as a whole. Only a
  // change of state, or of the value by a step (ShowsTaskbarValue), goes to the window.
  void TaskbarShows(RunEvent event);
  void StageProgressBegins(const DownloadList& downloads, bool verifying);
  void StageFileBegins();
  void StageFileFailed();
  void StageProgressEnds();
  void StageTransferBegins(std::int64_t announced);
  void StageTransferMoves(std::int64_t bytesSoFar);
  // `endedFileWeight`: what the file that has just ended weighed; 0 within a file.
  void ShowStageValue(int endedFileWeight);

  // The download stage's transfers in flight, from the client's settings.
  unsigned TransfersInFlight() const;
  // Waits for the transfer of file `index`, showing its progress as it comes.
  void FollowTransfer(FetchAhead& ahead, TransferWatches& watches, std::size_t index);
  // Moves a whole fetched file to its staged path, where it stays held.
  void PlaceFetchedFile(FetchedFile& fetched, const std::wstring& stagingPrefix, StagedFile& staged);

  JobEnvironment environment_;
  std::unique_ptr<win::HttpClient> http_;
  std::thread committedInstall_;
  std::int64_t transferSize_ = 0;
  int shownPercent_ = -1;
  std::uint64_t diskFullWritesAtStart_ = 0;
  std::uint64_t percentShownAtMs_ = 0;
  std::optional<StageProgress> stageProgress_;  // while the download stage runs
  ProgressState taskbarState_ = ProgressState::kNone;
  int taskbarPermille_ = 0;    // the value the window was last given
  int fileBeganPermille_ = 0;  // the value when the current file began
};

}  // namespace orv::job
