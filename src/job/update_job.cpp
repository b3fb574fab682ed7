#include "job/update_job.h"

#include "base/text_rules.h"
#include "job/job_gate.h"
#include "job/job_rules.h"
#include "manifest/local_version_record.h"

namespace orv::job {

TGetUpdateFilesthread::TGetUpdateFilesthread(JobEnvironment environment, std::wstring url, std::string prefetchedText,
                                             bool updateAll)
    : Url(std::move(url)),
      BaseUrl(PrefixUpToLast(Url, L'/')),
      UpdateAll(updateAll),
      PrefetchedText(std::move(prefetchedText)),
      environment_(std::move(environment)) {}

void TGetUpdateFilesthread::Status(const std::wstring& line) const { environment_.window.SendStatus(line); }

void TGetUpdateFilesthread::SetIdleButtons() const { environment_.window.SetIdleButtons(); }

std::wstring TGetUpdateFilesthread::FetchFailureLine() const { return L"下载" + Url + L"文件失败，请检查网络！"; }

void TGetUpdateFilesthread::BeginRun() {
  HttpClient_ = std::make_unique<win::HttpClient>();
  win::HttpEvents events;
  events.begin = [this](std::int64_t announced) { TransferBegins(announced); };
  events.progress = [this](std::int64_t bytes) { TransferMoves(bytes); };
  events.end = [this] { TransferSize_ = 0; };
  HttpClient_->SetEvents(std::move(events));
  // A stop request aborts the transfer in progress.
  HttpClient_->SetStopCheck([this] { return Terminated(); });
}

bool TGetUpdateFilesthread::StopsAt(CheckPoint point) const {
  if (environment_.beforeCheckPoint) environment_.beforeCheckPoint(point);
  return Terminated();
}

void TGetUpdateFilesthread::Execute() {
  {
    // A stopped job that is still finishing keeps the staging folder until it ends.
    const JobGate gate([this] { return Terminated(); });
    if (gate.Held()) {
      try {
        Run();
      } catch (...) {
        // The job ends here; what it reached stays as it is.
      }
    }
    HttpClient_.reset();
  }
  environment_.window.ReportJobEnd(this);
}

void TGetUpdateFilesthread::Run() {
  BeginRun();
  if (StopsAt(CheckPoint::kBeforeFetch)) return;

  if (!PrefetchedText.empty()) {
    ManifestText_ = PrefetchedText;
  } else if (FetchManifest() <= 0) {
    // A fetch aborted by a stop ends like a check point: silently.
    if (Terminated()) return;
    Status(FetchFailureLine());
    SetIdleButtons();
    return;
  }
  if (StopsAt(CheckPoint::kBeforeSelect)) return;

  const int selected = SelectFiles();
  if (selected == -1) {
    Status(FetchFailureLine());
    SetIdleButtons();
    return;
  }
  if (selected == -2) {
    SetIdleButtons();
    return;
  }
  if (StopsAt(CheckPoint::kBeforeDownload)) return;

  const int downloaded = DownloadFiles();
  if (downloaded == 0) return;
  if (downloaded < 0) {
    Status(Messages().Psldownloadfilefail);
    SetIdleButtons();
    return;
  }
  if (StopsAt(CheckPoint::kBeforeInstall)) return;

  if (InstallFiles() <= 0) {
    SetIdleButtons();
    return;
  }
  // Only a manifest that was believed becomes the record of what is installed.
  if (!authenticity_ || authenticity_->ManifestTrusted()) manifest::StoreLocalVersionRecord(AppDir(), ManifestText_);
  if (StopsAt(CheckPoint::kAfterStore)) return;

  Status(Messages().Pslrestartforsuccess);
  SetIdleButtons();
  if (environment_.askYesNo && environment_.askYesNo(Messages().Pslifrestartforfinish, Messages().Pslinformation)) {
    if (environment_.openProgram) environment_.openProgram(AppDir() + L"../Orv.exe");
  }
}

int TGetUpdateFilesthread::FetchManifest() {
  try {
    Status(Messages().Pslconnecttoserver);
    const win::HttpResult result = HttpClient_->GetToString(Url, ManifestText_, manifest::kMaxManifestBytes);
    ShowPercent(0);
    if (result.outcome == win::HttpOutcome::kStopped) return 0;
    if (!result.Ok()) return -1;
    return Trim(std::string_view(ManifestText_)).empty() ? -1 : 1;
  } catch (...) {
    return -1;
  }
}

void TGetUpdateFilesthread::TransferBegins(std::int64_t announced) { TransferSize_ = announced; }

void TGetUpdateFilesthread::TransferMoves(std::int64_t bytesSoFar) {
  const std::optional<int> percent = TransferPercent(bytesSoFar, TransferSize_);
  if (percent && *percent != shownPercent_) ShowPercent(*percent);
}

void TGetUpdateFilesthread::ShowPercent(int percent) {
  shownPercent_ = percent;
  environment_.window.SetProgress(percent);
}

}  // namespace orv::job
