// Stage 3: every selected file into the staging folder.
#include <unordered_map>

#include "base/text_rules.h"
#include "job/block_delta_step.h"
#include "job/install_recovery.h"
#include "job/resume_store.h"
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
    if (verifying) TidyResumeStoreFor(AppDir(), downloads);

    downloaded.staged.reserve(downloads.size());
    // Where each place's latest staged file is, by the place in upper case.
    std::unordered_map<std::wstring, std::size_t> stagedAt;
    stagedAt.reserve(downloads.size());
    for (const DownloadRecord& record : downloads) {
      if (StopsAt(CheckPoint::kBeforeFile)) {
        downloaded.result = StageResult::kStopped;
        return downloaded;
      }
      StageFileBegins();
      // The label shows exactly this text, so the line needs no reading it back.
      Window().ShowFileWithStatus(record.fileName,
                                  i18n::ValueLine(Messages(), Messages().Psldownloading, record.fileName));
      const std::wstring stagedPath = prefix + record.dir + record.fileName;
      // A later record of the same place replaces the earlier one's staged file,
      // which must let go of it first.
      const auto [place, first] = stagedAt.try_emplace(AsciiUpper(stagedPath), downloaded.staged.size());
      if (!first) {
        downloaded.staged[place->second].held.reset();
        place->second = downloaded.staged.size();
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

namespace {

// Whether a transfer continued kept bytes, for the diagnostic log.
void LogResume(const DownloadRecord& record, const win::HttpHeldPart& part, const win::HttpResult& result) {
  if (result.from > 0) {
    win::LogEvent(L"[resume] " + record.fileName + L": resumed at byte " + std::to_wstring(result.from) + L" of " +
                  std::to_wstring(part.entitySize));
  } else if (!result.rangeNote.empty()) {
    win::LogEvent(L"[resume] " + record.fileName + L": " + std::to_wstring(part.bytes) +
                  L" kept bytes not continued: " + result.rangeNote);
  }
}

}  // namespace

bool UpdateJob::StageRecord(const DownloadRecord& record, const std::wstring& stagingPrefix, StagedFile& staged,
                            bool verifying) {
  try {
    // A file whose size and digest the release does not give could never be
    // installed: it is not even requested.
    if (verifying && (!record.size || record.sha256.empty())) {
      win::LogEvent(L"[download] " + record.downUrl + L" not requested: the release gives no size and SHA-256");
      return true;
    }
    // ---- block delta: a file with a block map is built from its installed
    // copy where it can be (job/block_delta_step.h); else fetched whole below.
    const BlockFetchEvents deltaEvents{[this](std::int64_t bytes) { TransferBegins(bytes); },
                                       [this](std::int64_t bytes) { TransferMoves(bytes); },
                                       [this] { return Terminated(); }};
    switch (StageByBlocks(*http_, record, InstallationFolderOf(AppDir()), stagingPrefix, staged, verifying,
                          deltaEvents)) {
      case BlockDeltaResult::kStaged: return true;
      case BlockDeltaResult::kStopped: return false;
      case BlockDeltaResult::kWhole: break;
    }
    // ---- end of block delta

    // More bytes than the release gives for the file end the transfer as failed.
    const std::int64_t limit = record.size ? static_cast<std::int64_t>(*record.size) : -1;
    // A signed entry's body goes into the resume store, which keeps what a
    // broken transfer received for the next one to continue.
    const std::unique_ptr<KeptTransfer> kept =
        verifying ? KeptTransfer::Begin(ResumeStoreFolder(AppDir()), record) : nullptr;
    std::shared_ptr<win::HeldFile> held;
    win::HttpResult result;
    if (kept) {
      held = kept->Held();
      result = http_->GetRest(record.downUrl, *kept, kept->Part(), limit);
    } else {
      // The body goes to a file of its own first; only a complete transfer
      // replaces the staged file, so a failed one keeps what was staged before.
      // Hashed as it arrives and held open until it is installed.
      held = std::make_shared<win::HeldFile>(std::wstring());
      std::wstring error;
      if (!held->CreateUnique(stagingPrefix, error)) {
        win::LogEvent(L"[download] " + record.downUrl + L" not requested: " + error);
        return true;
      }
      result = http_->GetInto(record.downUrl, *held, limit);
    }
    LogTransfer(record.downUrl, result);
    if (kept) LogResume(record, kept->Part(), result);
    if (!result.Ok()) {
      if (kept && result.outcome != win::HttpOutcome::kTooLarge) {
        win::LogEvent(L"[resume] " + record.fileName + L": " + std::to_wstring(kept->Keep()) +
                      L" bytes kept for the next transfer");
      } else if (kept) {
        kept->Drop();
      } else {
        held->Discard();
      }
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
