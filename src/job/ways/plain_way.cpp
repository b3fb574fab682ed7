#include "job/ways/plain_way.h"

#include "job/update_job.h"
#include "win/diagnostic_log.h"

namespace orv::job {
namespace {

// Whether a transfer continued kept bytes, for the diagnostic log.
void LogResume(const DownloadRecord& record, const win::HttpHeldPart& part, const win::HttpResult& result) {
  if (result.from > 0) {
    win::LogEvent(L"[resume] " + record.Place() + L": resumed at byte " + std::to_wstring(result.from) + L" of " +
                  std::to_wstring(part.entitySize));
  } else if (!result.rangeNote.empty()) {
    win::LogEvent(L"[resume] " + record.Place() + L": " + std::to_wstring(part.bytes) +
                  L" kept bytes not continued: " + result.rangeNote);
  }
}

}  // namespace

WayResult PlainWay::Fetch(const WayContext& context, std::optional<std::uint64_t>) {
  try {
    // More bytes than the release gives for the file end the transfer as failed.
    const std::int64_t limit = record_.size ? static_cast<std::int64_t>(*record_.size) : -1;
    std::unique_ptr<KeptTransfer> kept =
        verifying_ ? KeptTransfer::Begin(ResumeStoreFolder(context.appDir), record_) : nullptr;
    std::shared_ptr<win::HeldFile> held;
    win::HttpResult result;
    if (kept) {
      held = kept->Held();
      result = context.http.GetRest(record_.downUrl, *kept, kept->Part(), limit);
    } else {
      // The body goes to a file of its own first; only a complete transfer
      // replaces the staged file, so a failed one keeps what was staged before.
      held = std::make_shared<win::HeldFile>(std::wstring());
      std::wstring error;
      if (!held->CreateUnique(context.stagingPrefix, error)) return WayResult::FallBack(L"not requested: " + error);
      result = context.http.GetInto(record_.downUrl, *held, limit);
    }
    LogTransfer(record_.downUrl, result);
    if (kept) LogResume(record_, kept->Part(), result);
    if (!result.Ok()) {
      if (kept && result.outcome != win::HttpOutcome::kTooLarge) {
        win::LogEvent(L"[resume] " + record_.Place() + L": " + std::to_wstring(kept->Keep()) +
                      L" bytes kept for the next transfer");
      } else if (kept) {
        kept->Drop();
      } else {
        held->Discard();
      }
      if (result.outcome == win::HttpOutcome::kStopped) return WayResult::Stopped();
      return WayResult::FallBack(result.error);
    }
    WayResult fetched;
    fetched.kind = WayResult::Kind::kFetched;
    fetched.held = std::move(held);
    fetched.kept = std::move(kept);
    return fetched;
  } catch (...) {
    return WayResult::FallBack(L"the transfer failed unexpectedly");
  }
}

}  // namespace orv::job
