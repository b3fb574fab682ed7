#include <gtest/gtest.h>

#include <algorithm>

#include "base/byte_range.h"
#include "job/resume_rules.h"

namespace orv {
namespace {

TEST(ByteRange, ContentRangeValues) {
  struct Case {
    const wchar_t* value;
    std::optional<ContentRange> range;
  };
  // A range is accepted only if first <= last < complete, with an unknown complete length allowed
  // as "*". Case and outer spaces do not matter, while signs, inner spaces and trailing text
  // refuse the value. The largest number taken is 2^50 - 1.
  const Case cases[] = {
      {L"bytes 900-999/1000", ContentRange{900, 999, 1000}},
      {L"  BYTES 0-0/1 ", ContentRange{0, 0, 1}},
      {L"bytes 5-9/*", ContentRange{5, 9, std::nullopt}},
      {L"bytes 1125899906842622-1125899906842622/1125899906842623",
       ContentRange{1125899906842622, 1125899906842622, 1125899906842623}},
      {L"bytes */1000", std::nullopt},  // the form of a 416 answer
      {L"bytes 9-5/1000", std::nullopt},
      {L"bytes 0-999/999", std::nullopt},  // past the complete length
      {L"bytes 0-999/1000x", std::nullopt},
      {L"bytes -5-9/10", std::nullopt},
      {L"bytes +5-9/10", std::nullopt},
      {L"bytes 5 - 9/10", std::nullopt},
      {L"bytes=5-9/10", std::nullopt},
      {L"items 5-9/10", std::nullopt},
      {L"bytes 5-9", std::nullopt},
      {L"bytes 1/5-9", std::nullopt},
      {L"bytes 0-1125899906842624/1125899906842625", std::nullopt},  // past the largest whole number
      {L"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ContentRange> got = ParseContentRange(c.value);
    // This must stop the test on a mismatch, since the lines below dereference both values.
    ASSERT_EQ(got.has_value(), c.range.has_value()) << c.value;
    if (got) {
      EXPECT_EQ(got->first, c.range->first) << c.value;
      EXPECT_EQ(got->last, c.range->last) << c.value;
      EXPECT_EQ(got->complete, c.range->complete) << c.value;
    }
  }
}

TEST(ByteRange, OnlyTheExactRestContinuesHeldBytes) {
  struct Case {
    ContentRange range;
    std::uint64_t held, size;
    bool rest;
  };
  // With 900 of 1000 bytes held, only 900-999/1000 fits: it starts at the held count, ends at size
  // - 1 and names the same size. Holding nothing or everything leaves no rest, whatever the range
  // says.
  const Case cases[] = {
      {{900, 999, 1000}, 900, 1000, true},
      {{1, 1, 2}, 1, 2, true},
      {{899, 999, 1000}, 900, 1000, false},  // starts before the held end: bytes would repeat
      {{901, 999, 1000}, 900, 1000, false},  // leaves a gap
      {{900, 998, 1000}, 900, 1000, false},  // stops short
      {{900, 1999, 2000}, 900, 1000, false},  // another size: another file
      {{900, 999, std::nullopt}, 900, 1000, false},
      {{0, 999, 1000}, 0, 1000, false},  // nothing held: no rest
      {{1000, 1000, 1001}, 1000, 1000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsRestOf(c.range, c.held, c.size), c.rest) << c.range.first << "-" << c.range.last << " held " << c.held;
  }
}

TEST(ByteRange, Validators) {
  struct Case {
    const wchar_t* etag;
    const wchar_t* lastModified;
    const wchar_t* chosen;
  };
  // A strong quoted tag wins, then the date, and an empty result means that neither can be used. A
  // date field that looks like a tag is refused, because If-Range would take it for one.
  const Case cases[] = {
      {L"\"abc-1\"", L"Tue, 01 Jul 2025 10:00:00 GMT", L"\"abc-1\""},
      {L" \"abc\" ", L"", L"\"abc\""},
      {L"W/\"abc\"", L"Tue, 01 Jul 2025 10:00:00 GMT", L"Tue, 01 Jul 2025 10:00:00 GMT"},  // weak: never
      {L"abc", L"", L""},                                                               // not quoted
      {L"", L"", L""},
      {L"\"a\r\nX-Evil: 1\"", L"", L""},  // a header line cannot be smuggled in
      {L"\"\u4e2d\"", L"", L""},
      {L"", L"\"looks like a tag\"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseValidator(c.etag, c.lastModified), c.chosen) << c.etag;
  // The text is neither a tag nor a date, so only its length decides here; the limit itself is
  // still allowed.
  EXPECT_FALSE(IsUsableValidator(std::wstring(kMaxValidatorLength + 1, L'a')));
  EXPECT_TRUE(IsUsableValidator(std::wstring(kMaxValidatorLength, L'a')));

  // Offsets count from zero, so 900 held bytes are 0 to 899 and the request starts at 900.
  // If-Range makes the server send the whole file when the validator no longer matches, which
  // keeps parts of two versions from being joined.
  EXPECT_EQ(RestRequestHeaders(900, L"\"abc\""), L"Range: bytes=900-\r\nIf-Range: \"abc\"\r\n");
  EXPECT_EQ(RestRequestHeaders(0, L"\"abc\""), L"") << "nothing held asks for the whole";
  EXPECT_EQ(RestRequestHeaders(900, L""), L"") << "no validator, no range";
  EXPECT_EQ(RestRequestHeaders(900, L"\"a\nb\""), L"");
}

}  // namespace

namespace job {
namespace {

const std::wstring kDigestA(64, L'a');
// By name the order is B, A, C, while by bytes kept it is A, C, B. A choice made by name would
// therefore fail the cap cases below.
const std::wstring kDigestB = std::wstring(63, L'0') + L'b';
const std::wstring kDigestC = std::wstring(64, L'c');

TEST(ResumeRules, StemsComeFromTheSignedDigestAndSizeOnly) {
  // The stem becomes a file name, so the digest must be exactly 64 lower-case hex digits. The case
  // with the parent-folder steps has 6 + 58 = 64 characters and so passes on length; its
  // characters are what refuse it. A size of 0 still gives a stem, but an unknown size does not.
  EXPECT_EQ(ResumeStem(kDigestA, 1000), kDigestA + L"-1000");
  EXPECT_EQ(ResumeStem(kDigestA, 0), kDigestA + L"-0");
  EXPECT_EQ(ResumeStem(kDigestA, std::nullopt), std::nullopt);
  EXPECT_EQ(ResumeStem(std::wstring(64, L'A'), 1), std::nullopt);
  EXPECT_EQ(ResumeStem(std::wstring(63, L'a'), 1), std::nullopt);
  EXPECT_EQ(ResumeStem(L"..\\..\\" + std::wstring(58, L'a'), 1), std::nullopt);
  EXPECT_EQ(ResumeStem(L"", 1), std::nullopt);
}

// The order in which files are removed is not part of the rule, so both sides are sorted before
// they are compared.
std::vector<std::wstring> Sorted(std::vector<std::wstring> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ResumeRules, WhatTheTidyingRemoves) {
  const std::wstring a = kDigestA + L"-1000";
  const std::wstring b = kDigestB + L"-500";
  const std::wstring c = kDigestC + L"-300";
  // The number in the stem is the full size, and the number beside the name is the bytes on disk.
  // An entry is whole if its .part holds more than nothing and less than the full size, and its
  // .validator is there too.
  const std::vector<ResumeStoreFile> store = {
      {a + L".part", 600},     {a + L".validator", 20},  // whole: 600 of 1000 kept
      {b + L".part", 100},     {b + L".validator", 20},  // whole: 100 of 500
      {c + L".part", 200},     {c + L".validator", 20},  // whole, but not wanted below
      {L"notes.txt", 5},       {L"orv1234.tmp", 0},       // not the store's
      {kDigestA + L"-01000.part", 10},                   // a size spelt another way
      {kDigestA + L"-7.part", 7}, {kDigestA + L"-7.validator", 2},         // as many bytes as the file
      {kDigestB + L"-9.part", 0}, {kDigestB + L"-9.validator", 2},         // nothing kept
      {kDigestC + L"-9.part", 3},                                           // no validator
      {kDigestC + L"-8.validator", 3},                                      // no bytes
  };
  // These go in every case, whatever is wanted and whatever the cap.
  const std::vector<std::wstring> broken = {
      L"notes.txt", L"orv1234.tmp", kDigestA + L"-01000.part", kDigestA + L"-7.part", kDigestA + L"-7.validator",
      kDigestB + L"-9.part", kDigestB + L"-9.validator", kDigestC + L"-9.part", kDigestC + L"-8.validator"};

  struct Case {
    const char* what;
    std::set<std::wstring> wanted;
    // A set that is not given and an empty set differ: the first keeps every whole entry, the
    // second keeps none.
    bool anyWanted;  // false: `wanted` not given
    std::uint64_t cap;
    std::vector<std::wstring> alsoRemoved;
  };
  // Entries are tried from the largest down, and one that does not fit is skipped without ending
  // the search. With 700, 600 fits, 200 would make 800, then 100 makes exactly 700. The cap is
  // inclusive and counts only .part bytes: 600 + 200 fits in 800 although two validators of 20
  // bytes lie beside them.
  const Case cases[] = {
      {"every whole entry, no cap reached", {}, false, 10000, {}},
      {"entries not wanted go", {a, b}, true, 10000, {c + L".part", c + L".validator"}},
      {"nothing wanted", {}, true, 10000, {a + L".part", a + L".validator", b + L".part", b + L".validator",
                                            c + L".part", c + L".validator"}},
      // 600 + 200 + 100 = 900 kept: with a cap of 800 the smallest, b, goes.
      {"the cap keeps the largest", {}, false, 800, {b + L".part", b + L".validator"}},
      // With 700 the largest and the smallest fit, the middle one does not.
      {"the largest that fit", {}, false, 700, {c + L".part", c + L".validator"}},
      {"a cap below every entry", {}, false, 50, {a + L".part", a + L".validator", b + L".part", b + L".validator",
                                                  c + L".part", c + L".validator"}},
      {"the cap counts wanted entries only", {a, b}, true, 700, {c + L".part", c + L".validator"}},
  };
  for (const Case& t : cases) {
    std::vector<std::wstring> expected = broken;
    expected.insert(expected.end(), t.alsoRemoved.begin(), t.alsoRemoved.end());
    EXPECT_EQ(Sorted(ResumeFilesToRemove(store, t.anyWanted ? &t.wanted : nullptr, t.cap)), Sorted(expected)) << t.what;
  }
  // An empty store gives nothing to remove, even with a cap of 0.
  EXPECT_TRUE(ResumeFilesToRemove({}, nullptr, 0).empty());
}

// Checked files stay beside kept parts, under the same rules of the release
// and the cap, and only at exactly their size.
TEST(ResumeRules, CheckedFilesStayAtTheirSizeForTheRelease) {
  const std::wstring a = kDigestA + L"-1000";
  const std::wstring b = kDigestB + L"-500";
  const std::wstring c = kDigestC + L"-300";
  const std::vector<ResumeStoreFile> store = {
      {a + L".checked", 1000}, {a + L".part", 600}, {a + L".validator", 20},
      {b + L".checked", 499},  // not the size its name gives
      {c + L".checked", 300},
      {kDigestC + L"-0300.checked", 300},  // a size spelt another way
  };
  struct Case {
    const char* what;
    std::set<std::wstring> wanted;
    bool anyWanted;
    std::uint64_t cap;
    std::vector<std::wstring> removed;
  };
  const Case cases[] = {
      {"wanted, within the cap", {}, false, 10000, {b + L".checked", kDigestC + L"-0300.checked"}},
      {"another release's checked file goes", {a}, true, 10000,
       {b + L".checked", c + L".checked", kDigestC + L"-0300.checked"}},
      // 1000 + 600 + 300: with 1300 the checked files fit, the kept part does not.
      {"the cap counts checked files too", {}, false, 1300,
       {a + L".part", a + L".validator", b + L".checked", kDigestC + L"-0300.checked"}},
  };
  for (const Case& t : cases) {
    EXPECT_EQ(Sorted(ResumeFilesToRemove(store, t.anyWanted ? &t.wanted : nullptr, t.cap)), Sorted(t.removed)) << t.what;
  }
}

}  // namespace
}  // namespace job
}  // namespace orv
