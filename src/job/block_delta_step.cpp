/*
 * Wraps one attempt at a block-wise build: rules out files that do not qualify, creates a uniquely
 * named held file under the staging prefix, lets FetchByBlocks write into it and turns the outcome
 * into a result for the caller. The held file passes to `built` only once the build has succeeded.
 */
#include "job/block_delta_step.h"

#include <memory>

#include "win/diagnostic_log.h"
#include "win/file_operations.h"
#include "win/held_file.h"
#include "win/whole_file.h"

namespace orv::job {

BlockDeltaResult BuildByBlocks(win::HttpClient& http, const DownloadRecord& record, const std::wstring& installation,
                               const std::wstring& stagingPrefix, bool verifying, const BlockFetchEvents& events,
                               std::shared_ptr<win::HeldFile>& built) {
  try {
    if (!verifying || record.blockMapUrl.empty() || !record.size || record.sha256.empty()) {
      return BlockDeltaResult::kWhole;
    }
    const std::wstring installedPath = installation + record.dir + record.fileName;
    if (!win::IsExistingFile(installedPath)) return BlockDeltaResult::kWhole;
    // Defined after the first checks, so files that never qualified leave no line in the log.
    const auto whole = [&record](const std::wstring& reason) {
      win::LogEvent(L"[delta] " + record.fileName + L": " + reason + L"; fetched whole");
      return BlockDeltaResult::kWhole;
    };
    auto held = std::make_shared<win::HeldFile>(std::wstring());
    std::wstring error;
    if (!held->CreateUnique(stagingPrefix, error)) return whole(error);
    const BlockFetchOutcome outcome = FetchByBlocks(http, record, installedPath, *held, events);
    if (outcome.kind != BlockFetchOutcome::Kind::kBuilt) {
      // Done for a stop as well as a fallback, since the target holds an incomplete file in both
      // cases.
      held->Discard();
      if (outcome.kind == BlockFetchOutcome::Kind::kStopped) return BlockDeltaResult::kStopped;
      return whole(outcome.reason);
    }
    built = std::move(held);
    win::LogEvent(L"[delta] " + record.fileName + L": built from " + std::to_wstring(outcome.bytesCopied) +
                  L" installed bytes and " + std::to_wstring(outcome.bytesMoved) + L" bytes fetched in " +
                  std::to_wstring(outcome.requests) + L" requests");
    return BlockDeltaResult::kBuilt;
  } catch (...) {
    // An exception, such as a failed allocation, must not leave the worker thread, so it also ends
    // in a whole fetch.
    return BlockDeltaResult::kWhole;
  }
}

}  // namespace orv::job
