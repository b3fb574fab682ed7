/*
 * Works out in plain arithmetic how much room an update needs and whether the free space covers
 * it. The caller sums StagedBytesAtMost over its files, turns the sums into a need per volume with
 * SpaceNeeded and passes that to FindShortfall. Both of these must get the same oneVolume, as it
 * decides what install contains and whether the two needs are added.
 */
#include "job/space_rules.h"

#include <algorithm>
#include <limits>

namespace orv::job {
namespace {


std::wstring Tenths(std::uint64_t tenths) {
  return std::to_wstring(tenths / 10) + L"." + std::to_wstring(tenths % 10) + L" MB";
}

// Sums that cannot wrap round to a small need.
std::uint64_t Add(std::uint64_t a, std::uint64_t b) {
  // Compared by subtraction, since a + b would already have wrapped; a sum too large stays at the
  // maximum.
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  return b > kMost - a ? kMost : a + b;
}

}  // namespace

std::uint64_t StagedBytesAtMost(std::uint64_t size, const std::vector<WayCost>& ways) {
  std::uint64_t largestForm = 0;
  for (const WayTurn& turn : OrderWays(ways)) {
    const WayCost& way = ways.at(turn.index);
    // The plain file is the built file itself, already counted in size. With size 100 and a
    // largest other form of 60, the result is 160.
    if (way.kind != WayKind::kPlain) largestForm = std::max(largestForm, way.bytes);
  }
  return Add(size, largestForm);
}

SpaceNeed SpaceNeeded(std::uint64_t stagedBytes, std::uint64_t installedBytes, std::uint64_t recordBytes,
                      bool oneVolume) {
  SpaceNeed need;
  need.staging = stagedBytes;
  need.install = oneVolume ? recordBytes : Add(installedBytes, recordBytes);
  return need;
}

std::optional<Shortfall> FindShortfall(const SpaceNeed& need, std::uint64_t stagingFree, std::uint64_t installFree,
                                       bool oneVolume) {
  if (oneVolume) {
    const std::uint64_t needed = Add(need.staging, need.install);
    // A need equal to the free space passes; installFree is not looked at on one volume.
    if (needed > stagingFree) return Shortfall{needed, stagingFree};
    return std::nullopt;
  }
  if (need.staging > stagingFree) return Shortfall{need.staging, stagingFree};
  if (need.install > installFree) return Shortfall{need.install, installFree};
  return std::nullopt;
}

std::wstring MegabytesUp(std::uint64_t bytes) {
  // One byte gives 0.1 MB here and 0.0 MB in MegabytesDown.
  const std::uint64_t megabyte = 1024 * 1024;
  // Whole tenths, rounded up: bytes * 10 / megabyte without overflowing.
  const std::uint64_t tenths = bytes / megabyte * 10 + ((bytes % megabyte) * 10 + megabyte - 1) / megabyte;
  return Tenths(tenths);
}

std::wstring MegabytesDown(std::uint64_t bytes) {
  const std::uint64_t megabyte = 1024 * 1024;
  return Tenths(bytes / megabyte * 10 + (bytes % megabyte) * 10 / megabyte);
}

}  // namespace orv::job
