// Stage 3: every selected file into the staging folder.
#include "base/text_rules.h"
#include "job/update_job.h"
#include "win/diagnostic_log.h"
#include "win/file_operations.h"
#include "win/held_file.h"

namespace orv::job {

UpdateJob::Downloaded UpdateJob::DownloadFiles(const DownloadList& downloads, bool verifying) {
  Downloaded downloaded;
  try {
    Status(Messages().Psldownloadingfiles);
    const std::wstring staging = AppDir() + L"DownLoad";
    win::CreateFolderTree(staging);
    const std::wstring prefix = staging + L"\\";
    StageProgressBegins(downloads, verifying);

    downloaded.staged.reserve(downloads.size());
    for (const DownloadRecord& record : downloads) {
      if (StopsAt(CheckPoint::kBeforeFile)) {
        downloaded.result = StageResult::kStopped;
        return downloaded;
      }
      StageFileBegins();
      // The label shows exactly this text, so the line needs no reading it back.
      Window().SetFileNameLabel(record.fileName);
      Status(Messages().Psldownloading + record.fileName + L"！");
      const std::wstring stagedPath = prefix + record.dir + record.fileName;
      // A later record of the same place replaces the earlier one's staged file,
      // which must let go of it first.
      for (StagedFile& earlier : downloaded.staged) {
        if (earlier.held && AsciiUpper(earlier.stagedPath) == AsciiUpper(stagedPath)) earlier.held.reset();
      }
      downloaded.staged.push_back(StagedFile{record, stagedPath});
      if (Trim(record.downUrl).empty()) continue;
      if (!StageRecord(record, prefix, downloaded.staged.back(), verifying)) {
        downloaded.result = StageResult::kStopped;
        return downloaded;
      }
      // Not held: the file was not fetched, or not taken.
      if (!downloaded.staged.back().held) StageFileFailed();
    }
    StageProgressEnds();
    Window().SetFileNameLabel(L"");
    ShowPercent(0);
    downloaded.result = StageResult::kGoOn;
  } catch (...) {
    downloaded.result = StageResult::kFailed;
  }
  return downloaded;
}

bool UpdateJob::StageRecord(const DownloadRecord& record, const std::wstring& stagingPrefix, StagedFile& staged,
                            bool verifying) {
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
    // Hashed as it arrives and held open until it is installed.
    auto held = std::make_shared<win::HeldFile>(partial);
    const win::HttpResult result = http_->GetInto(record.downUrl, *held, limit);
    LogTransfer(record.downUrl, result);
    if (!result.Ok()) {
      held->Discard();
      ::DeleteFileW(partial.c_str());
      return result.outcome != win::HttpOutcome::kStopped;
    }
    win::CreateFolderTree(stagingPrefix + record.dir);
    std::wstring error;
    if (held->MoveOver(staged.stagedPath, error)) {
      staged.held = std::move(held);
    } else {
      win::LogEvent(L"[download] " + record.fileName + L" not staged: " + error);
      held->Discard();
    }
  } catch (...) {
    // This record only: the loop goes on with the next.
  }
  return true;
}

}  // namespace orv::job
