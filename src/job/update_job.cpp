#include "job/update_job.h"

#include "base/text_rules.h"
#include "job/job_gate.h"
#include "job/job_rules.h"
#include "job/refusal_line.h"
#include "job/resume_store.h"
#include "job/staging_cleanup.h"
#include "manifest/manifest_reader.h"
#include "win/diagnostic_log.h"
#include "win/disk_space.h"

namespace orv::job {
namespace {

// The installed release signed again (a later expiry) is no update, but the
// record takes the new signing, or the installation would expire with it.
void RenewRecord(const std::wstring& appDir, const manifest::Release& release,
                 const manifest::LocalVersionRecord& installed) {
  const std::wstring record = manifest::LocalVersionRecordPath(appDir);
  switch (manifest::RenewLocalVersionRecord(appDir, release, installed)) {
    case manifest::RecordRenewal::kNotARenewal: break;
    case manifest::RecordRenewal::kRenewed:
      win::LogEvent(L"[record] the installed release is signed again: " + record + L" now holds the new signing");
      break;
    case manifest::RecordRenewal::kFailed:
      win::LogEvent(L"[record] the installed release is signed again, but " + record +
                    L" could not be written: it keeps the older signing");
      break;
  }
}

}  // namespace

UpdateJob::UpdateJob(JobEnvironment environment, std::wstring url, std::shared_ptr<const manifest::Release> prefetched,
                     bool updateAll)
    : Url(std::move(url)),
      BaseUrl(PrefixUpToLast(Url, L'/')),
      UpdateAll(updateAll),
      PrefetchedRelease(std::move(prefetched)),
      environment_(std::move(environment)) {}

UpdateJob::UpdateJob(JobEnvironment environment, std::wstring url, std::string prefetchedText, bool updateAll)
    : Url(std::move(url)),
      BaseUrl(PrefixUpToLast(Url, L'/')),
      UpdateAll(updateAll),
      PrefetchedText(prefetchedText.empty() ? nullptr
                                            : std::make_shared<const std::string>(std::move(prefetchedText))),
      environment_(std::move(environment)) {}

UpdateJob::~UpdateJob() { WaitForCommittedInstall(); }

void UpdateJob::FinishCommittedLater(InstallTransaction::AfterCommit work) {
  WaitForCommittedInstall();
  // Shared, so that it is still here should no thread be had.
  const auto finishing = std::make_shared<InstallTransaction::AfterCommit>(std::move(work));
  try {
    committedInstall_ = std::thread([finishing] {
      try {
        FinishCommitted(*finishing);
      } catch (...) {
        // What is left stays in the journal for the next start.
      }
    });
  } catch (...) {
    FinishCommitted(*finishing);
  }
}

void UpdateJob::WaitForCommittedInstall() {
  if (committedInstall_.joinable()) committedInstall_.join();
}

void UpdateJob::Status(const std::wstring& line) const { Window().SendStatus(line); }

void UpdateJob::SetIdleButtons() const { Window().SetIdleButtons(); }

bool UpdateJob::Ask(const std::wstring& question) const {
  if (!environment_.askYesNo) return false;
  const bool yes = environment_.askYesNo(question, Window().Title());
  Window().TakeKeyboardBack();
  return yes;
}

std::wstring UpdateJob::FetchFailureLine() const { return i18n::ManifestFailureLine(Messages(), Url); }

void UpdateJob::BeginRun() {
  diskFullWritesAtStart_ = win::DiskFullWrites();
  http_ = std::make_unique<win::HttpClient>();
  win::HttpEvents events;
  events.begin = [this](std::int64_t announced) { TransferBegins(announced); };
  events.progress = [this](std::int64_t bytes) { TransferMoves(bytes); };
  events.end = [this] { transferSize_ = 0; };
  http_->SetEvents(std::move(events));
  // A stop request aborts the transfer in progress.
  http_->SetStopCheck([this] { return Terminated(); });
}

bool UpdateJob::StopsAt(CheckPoint point) const {
  if (environment_.beforeCheckPoint) environment_.beforeCheckPoint(point);
  return Terminated();
}

void UpdateJob::Execute() {
  {
    // A stopped job that is still finishing keeps the staging folder until it ends.
    const JobGate gate([this] { return Terminated(); });
    if (gate.Held()) {
      try {
        Run();
      } catch (...) {
        // The job ends here; what it reached stays as it is.
      }
      // Before the gate opens: the next job's install may not meet them.
      WaitForCommittedInstall();
      RemoveResumeStoreIfEmpty(AppDir());
    }
    http_.reset();
  }
  Window().ReportJobEnd(this);
}

void UpdateJob::Run() {
  WaitForStagingCleanup();
  BeginRun();
  if (StopsAt(CheckPoint::kBeforeFetch)) return;

  // A prefetched release brings its own bytes, for Admit to read again if it must.
  std::shared_ptr<const std::string> manifestText = PrefetchedText;
  if (!PrefetchedRelease && !PrefetchedText) {
    Fetched fetched = FetchManifest();
    // A fetch aborted by a stop ends like a check point: silently.
    if (fetched.result == StageResult::kStopped) return;
    if (fetched.result != StageResult::kGoOn) {
      Status(FetchFailureLine());
      SetIdleButtons();
      return;
    }
    manifestText = std::make_shared<const std::string>(std::move(fetched.manifestText));
  }

  // Trust at the door: the record is read once and the release judged once
  // (read here, or as the start-up check read it), and nothing of a manifest
  // that is not believed goes further than this.
  const manifest::LocalVersionRecord installed = manifest::LocalVersionRecord::Load(AppDir(), &environment_.trust);
  if (installed.Unreadable()) {
    win::LogEvent(L"[record] " + manifest::LocalVersionRecordPath(AppDir()) +
                  L" cannot be read: it counts as listing no file, so every file of the release is selected");
  }
  std::wstring refusal;
  manifest::RefusalCause refusalCause = manifest::RefusalCause::kNone;
  const std::shared_ptr<const manifest::Release> release =
      Admit(std::move(manifestText), installed, refusal, refusalCause);
  if (release) {
    win::LogEvent(L"[release] accepted " + std::wstring(release->Verified() ? L"signed" : L"UNVERIFIED") +
                  L" release of " + std::to_wstring(release->Files().size()) + L" entries from " + Url);
  } else {
    win::LogEvent(L"[release] refused the manifest from " + Url + L": " + refusal);
  }
  if (StopsAt(CheckPoint::kBeforeSelect)) return;

  const Selected selected = SelectFiles(release.get(), installed);
  if (selected.result == StageResult::kFailed) {
    // A manifest that arrived and is not believed is the publisher's to mend;
    // telling the user to check the network would send them the wrong way.
    Status(refusalCause != manifest::RefusalCause::kNone ? RefusalLine(Messages(), refusalCause)
                                                         : FetchFailureLine());
    SetIdleButtons();
    return;
  }
  if (selected.result == StageResult::kNothingToUpdate) {
    RenewRecord(AppDir(), *release, installed);
    // The client is current; the updater itself may not be.
    UpdateSelf(*release);
    SetIdleButtons();
    return;
  }
  if (StopsAt(CheckPoint::kBeforeDownload)) return;

  if (CheckDiskSpace(selected.downloads, release->ManifestBytes().size(), release->Verified()) != StageResult::kGoOn) {
    TaskbarShows(RunEvent::kFailed);
    SetIdleButtons();
    return;
  }
  Downloaded downloaded = DownloadFiles(selected.downloads, release->Verified());
  // Files fetched and checked outlive a job that ends before its install.
  CheckedFilesKeeper keeper(AppDir(), downloaded.staged, release->Verified());
  if (downloaded.result == StageResult::kStopped) return;
  if (downloaded.result != StageResult::kGoOn) {
    Status(Messages().Psldownloadfilefail);
    SayIfDiskFull();
    TaskbarShows(RunEvent::kFailed);
    SetIdleButtons();
    return;
  }
  // Nothing is installed, and the client is not asked to close, unless every
  // file is here and is what the release signed.
  const StageResult checked = CheckStagedFiles(downloaded.staged, release->Verified());
  if (checked == StageResult::kStopped) return;
  if (checked != StageResult::kGoOn) {
    SayIfDiskFull();
    TaskbarShows(RunEvent::kFailed);
    SetIdleButtons();
    return;
  }
  // Marked before the check point, so that a window closing now either sees
  // the mark and waits, or has set the stop mark that this check point reads.
  ProtectedPart installing(*this);
  if (StopsAt(CheckPoint::kBeforeInstall)) return;

  // The files and then the record, as one transaction. A release exists only
  // for bytes that parsed: the record is written from them with no second parse.
  if (InstallFiles(downloaded.staged, release->Verified(), &release->ManifestBytes(), selected.retirements) !=
      StageResult::kGoOn) {
    SayIfDiskFull();
    TaskbarShows(RunEvent::kFailed);
    SetIdleButtons();
    return;
  }
  keeper.Dismiss();
  installing.End();
  if (StopsAt(CheckPoint::kAfterStore)) return;

  // A finished update shows a full bar, not the transfer's reset.
  ShowPercent(100);
  Status(Messages().Pslrestartforsuccess);
  TaskbarShows(RunEvent::kSucceeded);
  UpdateSelf(*release);
  SetIdleButtons();
  const bool restart = Ask(Messages().Pslifrestartforfinish);
  win::LogEvent(restart ? L"[client] asked to start the client again: the user answered yes"
                        : L"[client] asked to start the client again: the user answered no; it is not started");
  if (restart) {
    // The client loads the files only once the install has let go of them.
    WaitForCommittedInstall();
    if (environment_.openProgram) {
      const std::wstring client = AppDir() + L"../Orv.exe";
      win::LogEvent(L"[client] starting " + client + L" again");
      if (const std::wstring error = environment_.openProgram(client); !error.empty()) {
        win::LogEvent(L"[client] " + client + L" could not be started: " + error);
        Status(Messages().Pslclientstartfail);
      }
    }
  }
}

std::shared_ptr<const manifest::Release> UpdateJob::Admit(std::shared_ptr<const std::string> manifestText,
                                                          const manifest::LocalVersionRecord& installed,
                                                          std::wstring& refusal,
                                                          manifest::RefusalCause& cause) const {
  const manifest::ReleaseTrust& trust = environment_.trust;
  if (PrefetchedRelease) {
    if (manifest::CanRecheck(*PrefetchedRelease, trust)) {
      refusal = manifest::RecheckRelease(*PrefetchedRelease, trust, installed.Installed(), &cause);
      return refusal.empty() ? PrefetchedRelease : nullptr;
    }
    // Judged under another trust: read again from its bytes.
    manifestText = PrefetchedRelease->SharedManifestBytes();
  }
  manifest::ReleaseReading reading = manifest::ReadRelease(std::move(manifestText), trust, installed.Installed());
  refusal = std::move(reading.refusal);
  cause = reading.notBelieved ? reading.cause : manifest::RefusalCause::kNone;
  if (!reading.release) return nullptr;
  return std::make_shared<const manifest::Release>(std::move(*reading.release));
}

UpdateJob::Fetched UpdateJob::FetchManifest() {
  Fetched fetched;
  try {
    Status(Messages().Pslconnecttoserver);
    const win::HttpResult result = http_->GetToString(Url, fetched.manifestText, manifest::kMaxManifestBytes);
    LogTransfer(Url, result);
    ShowPercent(0);
    if (result.outcome == win::HttpOutcome::kStopped) {
      fetched.result = StageResult::kStopped;
    } else if (result.Ok() && !IsBlank(std::string_view(fetched.manifestText))) {
      fetched.result = StageResult::kGoOn;
    }
  } catch (...) {
    fetched.result = StageResult::kFailed;
  }
  return fetched;
}

void LogTransfer(const std::wstring& url, const win::HttpResult& result) {
  if (result.Ok()) {
    win::LogEvent(L"[http] GET " + url + L": status " + std::to_wstring(result.status) + L", " +
                  std::to_wstring(result.bytes) + L" bytes");
  } else {
    win::LogEvent(L"[http] GET " + url + L" failed (status " + std::to_wstring(result.status) + L", " +
                  std::to_wstring(result.bytes) + L" bytes): " + result.error);
  }
}

void UpdateJob::TransferBegins(std::int64_t announced) {
  transferSize_ = announced;
  StageTransferBegins(announced);
}

void UpdateJob::TransferMoves(std::int64_t bytesSoFar) {
  const std::optional<int> percent = TransferPercent(bytesSoFar, transferSize_);
  if (percent && *percent != shownPercent_ && ShowsPercentNow(*percent, ::GetTickCount64() - percentShownAtMs_)) {
    ShowPercent(*percent);
  }
  StageTransferMoves(bytesSoFar);
}

void UpdateJob::ShowPercent(int percent) {
  shownPercent_ = percent;
  percentShownAtMs_ = ::GetTickCount64();
  Window().SetProgress(percent);
}

}  // namespace orv::job
