// The room an update needs before anything is fetched, and how it is shown.
#include <gtest/gtest.h>

#include <limits>

#include "job/space_rules.h"

namespace orv::job {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(SpaceRules, AFileStagesItselfAndTheLargestFormItMayTake) {
  const auto P = [](std::uint64_t bytes) { return WayCost{WayKind::kPatch, bytes}; };
  const auto B = [](std::uint64_t bytes) { return WayCost{WayKind::kBlockMap, bytes}; };
  const auto C = [](std::uint64_t bytes) { return WayCost{WayKind::kCompressed, bytes}; };
  const auto F = [](std::uint64_t bytes) { return WayCost{WayKind::kPlain, bytes}; };
  struct Case {
    const char* what;
    std::vector<WayCost> ways;
    std::uint64_t staged;
  };
  const Case cases[] = {
      {"the plain file alone", {F(100)}, 100},
      {"two patches (either may apply) and the compressed whole", {P(10), P(30), C(40), F(100)}, 140},
      {"a compressed form no smaller than the file is never fetched", {C(100), F(100)}, 100},
      {"the block map beside the file it builds", {B(5), F(100)}, 105},
  };
  for (const Case& c : cases) EXPECT_EQ(StagedBytesAtMost(100, c.ways), c.staged) << c.what;
}

TEST(SpaceRules, AShortVolumeIsFoundOnOneVolumeAndOnTwo) {
  struct Case {
    const char* what;
    bool oneVolume;
    std::uint64_t stagingFree, installFree;
    std::optional<Shortfall> shortfall;
  };
  // 100 bytes staged, 60 installed, a record of 10.
  const Case cases[] = {
      {"one volume, room for the staging and the record", true, 110, 0, std::nullopt},
      {"one volume, a byte short", true, 109, 0, Shortfall{110, 109}},
      {"two volumes, both with room", false, 100, 70, std::nullopt},
      {"two volumes, the staging one short", false, 99, 1000, Shortfall{100, 99}},
      {"two volumes, the installation short of the copies and the record", false, 1000, 69, Shortfall{70, 69}},
  };
  for (const Case& c : cases) {
    const SpaceNeed need = SpaceNeeded(100, 60, 10, c.oneVolume);
    const std::optional<Shortfall> found = FindShortfall(need, c.stagingFree, c.installFree, c.oneVolume);
    ASSERT_EQ(found.has_value(), c.shortfall.has_value()) << c.what;
    if (found) {
      EXPECT_EQ(found->needed, c.shortfall->needed) << c.what;
      EXPECT_EQ(found->free, c.shortfall->free) << c.what;
    }
  }
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  const SpaceNeed huge = SpaceNeeded(most, most, 10, true);
  EXPECT_TRUE(FindShortfall(huge, most - 1, 0, true)) << "a need that would wrap round is still too much";
}

TEST(SpaceRules, MegabytesAreRoundedAgainstTheUpdate) {
  EXPECT_EQ(MegabytesUp(0), L"0.0 MB");
  EXPECT_EQ(MegabytesUp(40 * kMiB), L"40.0 MB");
  EXPECT_EQ(MegabytesUp(40 * kMiB + 1), L"40.1 MB");
  EXPECT_EQ(MegabytesDown(40 * kMiB - 1), L"39.9 MB");
  EXPECT_EQ(MegabytesDown(24 * kMiB + kMiB / 2), L"24.5 MB");
  EXPECT_EQ(MegabytesUp(std::numeric_limits<std::uint64_t>::max()), L"17592186044416.0 MB");
}

}  // namespace
}  // namespace orv::job
