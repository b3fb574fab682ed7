#include "job/ways/block_map_way.h"

namespace orv::job {

WayResult BlockMapWay::Fetch(const WayContext& context, std::optional<std::uint64_t> ceiling) {
  try {
    auto held = std::make_shared<win::HeldFile>(std::wstring());
    std::wstring error;
    if (!held->CreateUnique(context.stagingPrefix, error)) return WayResult::FallBack(error);
    // A plan over the ceiling is told to stop before its first piece, and is
    // told apart from the user's stop by this mark.
    std::optional<std::uint64_t> overCeiling;
    BlockFetchEvents events = context.events;  // progress and requests in flight as given
    events.begin = [&](std::int64_t bytesToFetch) {
      if (ceiling && static_cast<std::uint64_t>(bytesToFetch) > *ceiling) {
        overCeiling = static_cast<std::uint64_t>(bytesToFetch);
      } else if (context.events.begin) {
        context.events.begin(bytesToFetch);
      }
    };
    events.stop = [&] { return overCeiling.has_value() || (context.events.stop && context.events.stop()); };
    const BlockFetchOutcome outcome = FetchByBlocks(context.http, record_, context.installedPath, *held, events);
    if (outcome.kind != BlockFetchOutcome::Kind::kBuilt) {
      held->Discard();
      if (overCeiling) {
        return WayResult::FallBack(L"its plan would fetch " + std::to_wstring(*overCeiling) +
                                   L" bytes, more than the next way's " + std::to_wstring(*ceiling));
      }
      if (outcome.kind == BlockFetchOutcome::Kind::kStopped) return WayResult::Stopped();
      return WayResult::FallBack(outcome.reason);
    }
    WayResult built;
    built.kind = WayResult::Kind::kFetched;
    built.held = std::move(held);
    built.note = L"built from " + std::to_wstring(outcome.bytesCopied) + L" installed bytes and " +
                 std::to_wstring(outcome.bytesMoved) + L" bytes fetched in " + std::to_wstring(outcome.requests) +
                 L" requests";
    return built;
  } catch (...) {
    return WayResult::FallBack(L"the block transfer failed unexpectedly");
  }
}

}  // namespace orv::job
