// Stage 3: every selected file into the staging folder.
#include "base/text_rules.h"
#include "job/update_job.h"
#include "win/file_operations.h"

namespace orv::job {

int TGetUpdateFilesthread::DownloadFiles() {
  try {
    Status(Messages().Psldownloadingfiles);
    const std::wstring staging = AppDir() + L"DownLoad";
    win::CreateFolderTree(staging);
    const std::wstring prefix = staging + L"\\";

    const size_t count = DownloadList_.size();
    for (size_t i = 0; i < count; ++i) {
      if (StopsAt(CheckPoint::kBeforeFile)) return 0;
      const TDownFilesInfo& record = DownloadList_[i];
      environment_.window.SetFileNameLabel(record.FileName);
      Status(Messages().Psldownloading + environment_.window.ReadFileNameLabel() + L"！");
      if (Trim(record.DownUrl).empty()) continue;
      if (!StageRecord(record, prefix)) return 0;
    }
    environment_.window.SetFileNameLabel(L"");
    ShowPercent(0);
    return 1;
  } catch (...) {
    return -1;
  }
}

bool TGetUpdateFilesthread::StageRecord(const TDownFilesInfo& record, const std::wstring& stagingPrefix) {
  try {
    // The body goes to a file of its own first; only a complete transfer
    // replaces the staged file, so a failed one keeps what was staged before.
    const std::wstring partial = win::CreateUniqueTempFile(stagingPrefix);
    if (partial.empty()) return true;
    // More bytes than the release gives for the file end the transfer as failed.
    const std::optional<unsigned long long> size = AnnouncedSize(record);
    const std::int64_t limit = size ? static_cast<std::int64_t>(*size) : -1;
    const win::HttpResult result = HttpClient_->GetToFile(record.DownUrl, partial, limit);
    if (!result.Ok()) {
      ::DeleteFileW(partial.c_str());
      return result.outcome != win::HttpOutcome::kStopped;
    }
    win::CreateFolderTree(stagingPrefix + record.Dir);
    if (!win::MoveReplacing(partial, stagingPrefix + record.Dir + record.FileName)) ::DeleteFileW(partial.c_str());
  } catch (...) {
    // This record only: the loop goes on with the next.
  }
  return true;
}

}  // namespace orv::job
