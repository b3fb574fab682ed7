#include <gtest/gtest.h>

#include "job/job_rules.h"

namespace orv::job {
namespace {

TEST(JobRules, PrefixUpToLast) {
  struct Case { const wchar_t* text; const wchar_t* prefix; };
  const Case cases[] = {{L"a/b/Version.xml", L"a/b/"}, {L"a/", L"a/"}, {L"/x", L"/"},
                        {L"http://h:81/OrvFGUpdate/Version.xml", L"http://h:81/OrvFGUpdate/"},
                        {L"no slash", L""}, {L"", L""}};
  for (const Case& c : cases) EXPECT_EQ(PrefixUpToLast(c.text, L'/'), c.prefix) << c.text;
}

TEST(JobRules, TransferPercentIsTruncated) {
  struct Case { std::int64_t bytes, announced; std::optional<int> percent; };
  const Case cases[] = {{50, 200, 25},   {199, 200, 99}, {200, 200, 100}, {0, 200, 0}, {1, 3, 33},
                        {2, 3, 66},      {5, 0, std::nullopt},
                        // Files past 2 GB and 4 GB keep exact arithmetic.
                        {3'000'000'000LL, 6'000'000'000LL, 50}, {5'368'709'119LL, 5'368'709'120LL, 99}};
  for (const Case& c : cases) EXPECT_EQ(TransferPercent(c.bytes, c.announced), c.percent) << c.bytes << "/" << c.announced;
}

TEST(JobRules, PercentsFasterThanAFrameAreLeftOut) {
  struct Case {
    int percent;
    std::uint64_t sinceShownMs;
    bool shows;
  };
  const Case cases[] = {
      {0, 0, true},  {100, 0, true},  {101, 1, true},  // a start and an end always show
      {37, 0, false}, {37, kProgressFrameMs - 1, false}, {37, kProgressFrameMs, true}, {99, 500, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShowsPercentNow(c.percent, c.sinceShownMs), c.shows) << c.percent << "% after " << c.sinceShownMs << " ms";
  }
}

TEST(JobRules, TransfersInFlightFromTheClientSetting) {
  struct Case { const wchar_t* setting; unsigned transfers; };
  const Case cases[] = {{L"", kDefaultTransfersInFlight}, {L"1", 1},  {L"6", 6}, {L"16", 16}, {L"17", 16},
                        {L"99999999999999999999", kDefaultTransfersInFlight}, {L"0", kDefaultTransfersInFlight},
                        {L"-2", kDefaultTransfersInFlight}, {L"3x", kDefaultTransfersInFlight},
                        {L"four", kDefaultTransfersInFlight}};
  for (const Case& c : cases) EXPECT_EQ(TransfersInFlight(c.setting), c.transfers) << c.setting;
}

TEST(JobRules, MainVersionTable) {
  using enum MainVersionCase;
  struct Case { const wchar_t* local; const wchar_t* server; bool all; MainVersionCase result; };
  const Case cases[] = {
      {L"2.0", L"2.0", false, kAlreadyNewest}, {L"2.0b ", L"2.0B", false, kAlreadyNewest},
      {L"", L"", false, kAlreadyNewest},       {L"2.0", L"2.0", true, kBothKnown},
      {L"3.0", L"2.0", false, kBothKnown},     {L"", L"2.0", false, kLocalUnknown},
      {L"", L"2.0", true, kLocalUnknown},      {L"2.0", L"", false, kServerUnknown},
      {L"", L"", true, kServerUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareMainVersions(c.local, c.server, c.all), c.result) << c.local << "/" << c.server;
}

}  // namespace
}  // namespace orv::job
