#include "job/file_transfer.h"

#include "job/block_delta_step.h"
#include "job/install_recovery.h"
#include "job/update_job.h"
#include "win/diagnostic_log.h"

namespace orv::job {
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

FetchedFile FetchFile(win::HttpClient& http, const DownloadRecord& record, const std::wstring& appDir,
                      const std::wstring& stagingPrefix, bool verifying, const BlockFetchEvents& blockEvents) {
  FetchedFile fetched;
  try {
    // A file whose size and digest the release does not give could never be
    // installed: it is not even requested.
    if (verifying && (!record.size || record.sha256.empty())) {
      win::LogEvent(L"[download] " + record.downUrl + L" not requested: the release gives no size and SHA-256");
      return fetched;
    }
    // A file an earlier run fetched and checked is hashed again, not fetched.
    if (verifying) {
      if (std::shared_ptr<win::HeldFile> checked = TakeCheckedFile(appDir, record)) {
        fetched.held = std::move(checked);
        return fetched;
      }
    }
    // A file with a block map is built from its installed copy where it can
    // be; on any doubt it is fetched whole below.
    switch (BuildByBlocks(http, record, InstallationFolderOf(appDir), stagingPrefix, verifying, blockEvents,
                          fetched.held)) {
      case BlockDeltaResult::kBuilt: return fetched;
      case BlockDeltaResult::kStopped:
        fetched.stopped = true;
        return fetched;
      case BlockDeltaResult::kWhole: break;
    }
    // More bytes than the release gives for the file end the transfer as failed.
    const std::int64_t limit = record.size ? static_cast<std::int64_t>(*record.size) : -1;
    // A signed entry's body goes into the resume store, which keeps what a
    // broken transfer received for the next one to continue.
    std::unique_ptr<KeptTransfer> kept = verifying ? KeptTransfer::Begin(ResumeStoreFolder(appDir), record) : nullptr;
    std::shared_ptr<win::HeldFile> held;
    win::HttpResult result;
    if (kept) {
      held = kept->Held();
      result = http.GetRest(record.downUrl, *kept, kept->Part(), limit);
    } else {
      // The body goes to a file of its own first; only a complete transfer
      // replaces the staged file, so a failed one keeps what was staged before.
      held = std::make_shared<win::HeldFile>(std::wstring());
      std::wstring error;
      if (!held->CreateUnique(stagingPrefix, error)) {
        win::LogEvent(L"[download] " + record.downUrl + L" not requested: " + error);
        return fetched;
      }
      result = http.GetInto(record.downUrl, *held, limit);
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
      fetched.stopped = result.outcome == win::HttpOutcome::kStopped;
      return fetched;
    }
    fetched.held = std::move(held);
    fetched.kept = std::move(kept);
  } catch (...) {
    // This record only: the stage goes on with the next.
    fetched = FetchedFile{};
  }
  return fetched;
}

void LetGo(FetchedFile& fetched) {
  if (fetched.kept) {
    fetched.kept->Drop();
  } else if (fetched.held) {
    fetched.held->Discard();
  }
  fetched.held.reset();
  fetched.kept.reset();
}

}  // namespace orv::job
