// The update job: one update from the server's manifest to the installed
// files, on a worker thread of its own. Stages: fetch the manifest, select the
// files, download them into the staging folder, close the client and install;
// then store the manifest as the local version record and offer to start the
// client. Stop requests take effect at the check points between stages, before
// each download, and abort a transfer in progress.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <optional>

#include "job/authenticity_check.h"
#include "job/download_info.h"
#include "job/job_environment.h"
#include "manifest/manifest_reader.h"
#include "win/http_client.h"
#include "win/worker_thread.h"

namespace orv::job {

class TGetUpdateFilesthread : public win::WorkerThread {
 public:
  // Start it with WorkerThread::Start<TGetUpdateFilesthread>(...).
  TGetUpdateFilesthread(JobEnvironment environment, std::wstring url, std::string prefetchedText, bool updateAll);

  const std::wstring Url;
  const std::wstring BaseUrl;  // Url up to and including its last "/"
  const bool UpdateAll;
  const std::string PrefetchedText;

  // Stage results: 1 go on; 0 stopped; below 0 failed.
  int FetchManifest();
  int SelectFiles();
  int DownloadFiles();
  int InstallFiles();

  // Run state, open to the tests of single stages.
  DownloadList& Downloads() { return DownloadList_; }
  std::string& ManifestText() { return ManifestText_; }
  const std::wstring& ServerMainVersion() const { return ServerMainVersion_; }
  // Prepares the run state as the thread body does; for driving single stages.
  void BeginRun();

 protected:
  void Execute() override;

 private:
  void Run();
  // A check point: true when the job is to end here.
  bool StopsAt(CheckPoint point) const;
  void Status(const std::wstring& line) const;
  void SetIdleButtons() const;
  std::wstring FetchFailureLine() const;
  const i18n::MessageCatalogue& Messages() const { return environment_.window.Messages(); }
  const std::wstring& AppDir() const { return environment_.window.AppDir(); }

  // Progress of the transfer in progress.
  void TransferBegins(std::int64_t announced);
  void TransferMoves(std::int64_t bytesSoFar);
  void ShowPercent(int percent);

  // Downloads one record's file into the staging folder; false when stopped.
  bool StageRecord(const TDownFilesInfo& record, const std::wstring& stagingPrefix);
  void AddDownloadInfo(const manifest::ManifestEntry& entry);

  JobEnvironment environment_;
  DownloadList DownloadList_;
  std::int64_t TransferSize_ = 0;
  int shownPercent_ = -1;
  std::unique_ptr<win::HttpClient> HttpClient_;
  std::string ManifestText_;
  std::wstring ServerMainVersion_;
  // Made by the install stage, once per job.
  std::optional<AuthenticityCheck> authenticity_;
};

}  // namespace orv::job
