// Stage 3: every selected file into the staging folder.
#include "base/text_rules.h"
#include "job/update_job.h"
#include "win/diagnostic_log.h"
#include "win/file_operations.h"

namespace orv::job {

UpdateJob::Downloaded UpdateJob::DownloadFiles(const DownloadList& downloads, bool verifying) {
  Downloaded downloaded;
  try {
    Status(Messages().Psldownloadingfiles);
    const std::wstring staging = AppDir() + L"DownLoad";
    win::CreateFolderTree(staging);
    const std::wstring prefix = staging + L"\\";

    downloaded.staged.reserve(downloads.size());
    for (const DownloadRecord& record : downloads) {
      if (StopsAt(CheckPoint::kBeforeFile)) {
        downloaded.result = StageResult::kStopped;
        return downloaded;
      }
      // The label shows exactly this text, so the line needs no reading it back.
      Window().SetFileNameLabel(record.fileName);
      Status(Messages().Psldownloading + record.fileName + L"！");
      const std::wstring stagedPath = prefix + record.dir + record.fileName;
      downloaded.staged.push_back(StagedFile{record, stagedPath});
      if (Trim(record.downUrl).empty()) continue;
      if (!StageRecord(record, prefix, stagedPath, verifying)) {
        downloaded.result = StageResult::kStopped;
        return downloaded;
      }
    }
    Window().SetFileNameLabel(L"");
    ShowPercent(0);
    downloaded.result = StageResult::kGoOn;
  } catch (...) {
    downloaded.result = StageResult::kFailed;
  }
  return downloaded;
}

bool UpdateJob::StageRecord(const DownloadRecord& record, const std::wstring& stagingPrefix,
                            const std::wstring& stagedPath, bool verifying) {
  try {
    // A file whose size and digest the release does not give could never be
    // installed: it is not even requested.
    if (verifying && (!record.size || record.sha256.empty())) {
      win::LogEvent(L"[download] " + record.downUrl + L" not requested: the release gives no size and SHA-256");
      return true;
    }
    // The body goes to a file of its own first; only a complete transfer
    // replaces the staged file, so a failed one keeps what was staged before.
    const std::wstring partial = win::CreateUniqueTempFile(stagingPrefix);
    if (partial.empty()) return true;
    // More bytes than the release gives for the file end the transfer as failed.
    const std::int64_t limit = record.size ? static_cast<std::int64_t>(*record.size) : -1;
    const win::HttpResult result = http_->GetToFile(record.downUrl, partial, limit);
    LogTransfer(record.downUrl, result);
    if (!result.Ok()) {
      ::DeleteFileW(partial.c_str());
      return result.outcome != win::HttpOutcome::kStopped;
    }
    win::CreateFolderTree(stagingPrefix + record.dir);
    if (!win::MoveReplacing(partial, stagedPath)) ::DeleteFileW(partial.c_str());
  } catch (...) {
    // This record only: the loop goes on with the next.
  }
  return true;
}

}  // namespace orv::job
