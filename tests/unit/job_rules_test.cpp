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
