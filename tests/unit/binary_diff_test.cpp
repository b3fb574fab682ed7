// The byte-wise diff: the suffix sorter against a plain sort, the encoder's
// matches on code that moved, and the patcher, which rebuilds exactly what
// the encoder saw and refuses every control, header and stream that lies
// before it reads outside the old file or writes past the new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include "base/binary_diff.h"
#include "base/diff_patch.h"
#include "base/suffix_array.h"
#include "support/diff_fixtures.h"
#include "support/patterned_bytes.h"

namespace orv {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::int32_t> PlainSort(const std::string& text) {
  std::vector<std::int32_t> order(text.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return std::string_view(text).substr(a) < std::string_view(text).substr(b);
  });
  return order;
}

TEST(SuffixArrayTest, OrdersEverySuffixAsAPlainSortDoes) {
  EXPECT_TRUE(SuffixArray({}).empty());
  EXPECT_EQ(SuffixArray(Bytes("banana")), (std::vector<std::int32_t>{5, 3, 1, 0, 4, 2}));
  // Runs, periods and bytes at both ends of the range are where induced
  // sorting goes wrong: the types of equal neighbours, the deeper levels.
  std::vector<std::string> texts = {"a", "aaaaaaaa", "abababababab", "mississippi", std::string("\xff\x00\xff\x00\x00", 5),
                                    std::string(300, '\xff') + std::string(300, '\0')};
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    const std::size_t size = random() % 400;
    const unsigned alphabet = round % 3 == 0 ? 2 : round % 3 == 1 ? 4 : 256;
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(random() % alphabet);
    texts.push_back(std::move(text));
  }
  for (const std::string& text : texts) {
    ASSERT_EQ(SuffixArray(Bytes(text)), PlainSort(text)) << "a text of " << text.size() << " bytes";
  }
}

class StringSink : public ByteSink {
 public:
  bool Write(const char* data, std::size_t size, std::wstring& error) override {
    if (bytes.size() + size > refuseAfter) {
      error = L"disk full";
      return false;
    }
    bytes.append(data, size);
    return true;
  }
  std::string bytes;
  std::size_t refuseAfter = std::string::npos;
};

struct Applied {
  DiffApplication result;
  std::string bytes;
};

Applied Apply(const std::vector<DiffControl>& controls, const std::string& diff, const std::string& extra,
              const std::string& old, std::uint64_t newSize, std::string controlBytes = {}) {
  if (controlBytes.empty()) controlBytes = EncodeDiffControls(controls);
  MemoryByteSource control(controlBytes), diffs(diff), extras(extra);
  StringSink sink;
  Applied applied{ApplyDiff(control, diffs, extras, Bytes(old), newSize, sink), {}};
  applied.bytes = std::move(sink.bytes);
  return applied;
}

Applied RoundTrip(const std::string& old, const std::string& file, std::vector<DiffControl>* found = nullptr,
                  std::int64_t equalPerUnequal = kStrictMatches) {
  const std::vector<std::int32_t> suffixes = SuffixArray(Bytes(old));
  const std::vector<DiffControl> controls = FindDiffControls(Bytes(old), Bytes(file), suffixes, equalPerUnequal);
  const DiffStreams streams = MakeDiffStreams(Bytes(old), Bytes(file), controls);
  if (found) *found = controls;
  return Apply(controls, streams.bytes.substr(0, streams.diffBytes), streams.bytes.substr(streams.diffBytes), old,
               file.size());
}

TEST(BinaryDiffTest, RebuildsEveryKindOfChange) {
  const std::string base = test::PatternedBytes(20000, 1);
  std::string shuffled = base.substr(12000) + base.substr(0, 12000);
  std::string edited = base;
  edited.replace(5000, 100, test::PatternedBytes(300, 2));
  for (std::size_t at = 0; at < edited.size(); at += 97) edited[at] = static_cast<char>(edited[at] + 3);
  const struct {
    const char* what;
    std::string old, file;
  } cases[] = {
      {"the same file", base, base},
      {"an empty new file", base, ""},
      {"nothing to match in: all extra", "", base.substr(0, 500)},
      {"an unrelated file", base, test::PatternedBytes(20000, 9)},
      {"blocks swapped: the old file is read backwards as well", base, shuffled},
      {"an insertion and scattered byte changes", base, edited},
      {"a run of one byte against another run", std::string(5000, 'a'), std::string(7000, 'a') + "b"},
      {"the new file a prefix of the old", base, base.substr(0, 777)},
  };
  for (const auto& c : cases) {
    for (const std::int64_t matches : {kStrictMatches, kLaxMatches}) {
      SCOPED_TRACE(std::string(c.what) + (matches == kLaxMatches ? ", lax matches" : ", strict matches"));
      const Applied applied = RoundTrip(c.old, c.file, nullptr, matches);
      EXPECT_EQ(applied.result.outcome, DiffApplication::Outcome::kApplied)
          << std::string(applied.result.problem.begin(), applied.result.problem.end());
      EXPECT_TRUE(applied.bytes == c.file);
    }
  }
}

// Code that moved: one approximate match per side of the insertion carries
// the shifted addresses as differences; only the inserted code is extra.
TEST(BinaryDiffTest, MovedCodeBecomesFewMatchesWithDifferences) {
  const std::string old = test::MovedCode(200000, 0, 3);
  const std::string file = test::MovedCode(200000, 1500, 3);
  std::vector<DiffControl> controls;
  const Applied applied = RoundTrip(old, file, &controls);
  ASSERT_EQ(applied.result.outcome, DiffApplication::Outcome::kApplied);
  EXPECT_TRUE(applied.bytes == file);
  std::uint64_t extra = 0, differing = 0;
  for (const DiffControl& control : controls) extra += control.extraLength;
  const std::size_t cut = file.size() / 3;  // the insertion is near here
  EXPECT_LT(extra, 1500u * 2) << "extra bytes beyond the inserted code";
  EXPECT_LT(controls.size(), 200u);
  for (std::size_t i = 0; i < std::min(old.size(), cut); ++i) differing += old[i] != file[i];
  EXPECT_GT(differing, 100u) << "the fixture must move addresses for this to show anything";
}

TEST(DiffPatchTest, RefusesControlsThatLieBeforeUsingThem) {
  const std::string old = test::PatternedBytes(100, 4);
  const std::string zeros(100, '\0');
  const std::string extra = test::PatternedBytes(100, 5);
  std::string tooLong(11, '\x80');
  tooLong.back() = '\x01';
  const struct {
    const char* what;
    std::vector<DiffControl> controls;
    std::string diff, extra;
    std::uint64_t newSize;
    const wchar_t* problem;  // null: it applies
    std::string controlBytes = {};
  } cases[] = {
      {"the whole old file, then extra", {{100, 20, 0}}, zeros, extra.substr(0, 20), 120, nullptr},
      {"a first control that only seeks", {{0, 0, 40}, {60, 0, 0}}, zeros.substr(0, 60), "", 60, nullptr},
      {"a diff run past the old file", {{0, 0, 90}, {20, 0, 0}}, zeros.substr(0, 20), "", 20, L"past the end of the installed"},
      {"a seek before the old file's start", {{10, 0, -11}, {5, 0, 0}}, zeros.substr(0, 15), "", 15, L"seeks outside"},
      {"a seek past the old file's end", {{10, 0, 91}, {0, 5, 0}}, zeros.substr(0, 10), extra.substr(0, 5), 15, L"seeks outside"},
      {"the largest backward seek", {{10, 0, INT64_MIN}}, zeros.substr(0, 10), "", 10, L"seeks outside"},
      {"a diff run past the new file", {{60, 0, 0}}, zeros.substr(0, 60), "", 50, L"past the file's signed size"},
      {"an extra run past the new file", {{10, 41, 0}}, zeros.substr(0, 10), extra.substr(0, 41), 50, L"past the file's signed size"},
      {"lengths that wrap around", {{10, UINT64_MAX - 5, 0}}, zeros.substr(0, 10), "", 50, L"past the file's signed size"},
      {"a control that writes nothing", {{10, 0, 0}, {0, 0, 5}, {10, 0, 0}}, zeros.substr(0, 20), "", 20, L"writes nothing"},
      {"controls that end early", {{10, 0, 0}}, zeros.substr(0, 10), "", 20, L"end before the file"},
      {"a diff stream cut short", {{30, 0, 0}}, zeros.substr(0, 29), "", 30, L"diff stream ends early"},
      {"an extra stream cut short", {{0, 30, 0}}, "", extra.substr(0, 29), 30, L"extra stream ends early"},
      {"diff bytes no control uses", {{10, 0, 0}}, zeros.substr(0, 11), "", 10, L"no control uses"},
      {"extra bytes no control uses", {{0, 10, 0}}, "", extra.substr(0, 11), 10, L"no control uses"},
      {"a number cut off", {}, "", "", 10, L"malformed", std::string("\x05\x80", 2)},
      {"a number of eleven bytes", {}, "", "", 10, L"malformed", tooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Applied applied = Apply(c.controls, c.diff, c.extra, old, c.newSize, c.controlBytes);
    EXPECT_LE(applied.bytes.size(), c.newSize);
    if (!c.problem) {
      EXPECT_EQ(applied.result.outcome, DiffApplication::Outcome::kApplied);
      EXPECT_EQ(applied.bytes.size(), c.newSize);
      continue;
    }
    EXPECT_EQ(applied.result.outcome, DiffApplication::Outcome::kRefused);
    EXPECT_NE(applied.result.problem.find(c.problem), std::wstring::npos)
        << std::string(applied.result.problem.begin(), applied.result.problem.end());
  }
  // A failing sink is a refusal too, and nothing more is written.
  const std::string controls = EncodeDiffControls(std::vector<DiffControl>{{100, 0, 0}});
  MemoryByteSource control(controls), diffs(zeros), extras("");
  StringSink sink;
  sink.refuseAfter = 10;
  const DiffApplication full = ApplyDiff(control, diffs, extras, Bytes(old), 100, sink);
  EXPECT_EQ(full.outcome, DiffApplication::Outcome::kRefused);
  EXPECT_EQ(full.problem, L"disk full");
}

TEST(DiffPatchTest, ReadsOnlyAHeaderThatFitsTheKnownSizes) {
  const std::string good = WriteDiffHeader({100, 50, 10, 20, 30});
  std::string badMagic = good;
  badMagic[0] = 'X';
  const struct {
    const char* what;
    std::string header;
    std::uint64_t patchSize, oldSize, newSize;
    const wchar_t* problem;
  } cases[] = {
      {"streams that fill the patch", good, 48 + 60, 100, 50, nullptr},
      {"another magic", badMagic, 48 + 60, 100, 50, L"not a diff"},
      {"a header cut short", good.substr(0, 47), 47, 100, 50, L"not a diff"},
      {"another old size", good, 48 + 60, 101, 50, L"other sizes"},
      {"another new size", good, 48 + 60, 100, 49, L"other sizes"},
      {"streams past the patch", good, 48 + 59, 100, 50, L"do not fill"},
      {"streams short of the patch", good, 48 + 61, 100, 50, L"do not fill"},
      {"sizes that wrap to fit", WriteDiffHeader({100, 50, UINT64_MAX, 61, 0}), 48 + 60, 100, 50, L"do not fill"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring problem;
    const std::optional<DiffHeader> header = ReadDiffHeader(c.header, c.patchSize, c.oldSize, c.newSize, problem);
    EXPECT_EQ(header.has_value(), c.problem == nullptr);
    if (c.problem) {
      EXPECT_NE(problem.find(c.problem), std::wstring::npos);
    }
  }
}

}  // namespace
}  // namespace orv
