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

// The slow but obvious reference order. string_view compares bytes as unsigned, so \xff comes
// after \x00, and a suffix that begins a longer one comes first. No two suffixes are equal, as
// their lengths differ, so only one order is right.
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
  // In order: a, ana, anana, banana, na, nana, starting at 5, 3, 1, 0, 4 and 2.
  EXPECT_EQ(SuffixArray(Bytes("banana")), (std::vector<std::int32_t>{5, 3, 1, 0, 4, 2}));
  // Runs, periods and bytes at both ends of the range are where induced
  // sorting goes wrong: the types of equal neighbours, the deeper levels.
  std::vector<std::string> texts = {"a", "aaaaaaaa", "abababababab", "mississippi", std::string("\xff\x00\xff\x00\x00", 5),
                                    std::string(300, '\xff') + std::string(300, '\0')};
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    const std::size_t size = random() % 400;
    // Alphabets of 2, 4 and 256 values take turns: the small ones give long repeats, the large one
    // can reach every byte value. Sizes lie between 0 and 399, so empty texts are allowed too.
    const unsigned alphabet = round % 3 == 0 ? 2 : round % 3 == 1 ? 4 : 256;
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(random() % alphabet);
    texts.push_back(std::move(text));
  }
  for (const std::string& text : texts) {
    ASSERT_EQ(SuffixArray(Bytes(text)), PlainSort(text)) << "a text of " << text.size() << " bytes";
  }
}

// Collects what the patcher writes. A write that would pass refuseAfter is refused whole and
// leaves the earlier bytes: with a limit of 10 and 6 bytes held, 4 more fit and 5 do not. The
// default limit refuses nothing.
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

// The decoded streams as they are, without zero runs for the first form.
Applied ApplyStreams(const std::string& controlBytes, const std::string* zeroRuns, const std::string& values,
                     const std::string& extra, const std::string& old, std::uint64_t newSize) {
  MemoryByteSource control(controlBytes), runs(zeroRuns ? std::string_view(*zeroRuns) : std::string_view()),
      diffs(values), extras(extra);
  StringSink sink;
  Applied applied{ApplyDiff(control, zeroRuns ? &runs : nullptr, diffs, extras, Bytes(old), newSize, sink), {}};
  applied.bytes = std::move(sink.bytes);
  return applied;
}

// `differences` one per byte of the diff runs, split into zero runs unless
// in the first form.
Applied Apply(const std::vector<DiffControl>& controls, const std::string& differences, const std::string& extra,
              const std::string& old, std::uint64_t newSize, std::string controlBytes = {}, bool firstForm = false) {
  // Bytes given in controlBytes take the place of the encoded controls, so that a case can pass a
  // number that is cut off or too long.
  if (controlBytes.empty()) controlBytes = EncodeDiffControls(controls);
  if (firstForm) return ApplyStreams(controlBytes, nullptr, differences, extra, old, newSize);
  const test::SparseDifferences sparse = test::SplitZeroRuns(differences);
  return ApplyStreams(controlBytes, &sparse.zeroRuns, sparse.values, extra, old, newSize);
}

// Takes the encoder's whole path, from suffix array through controls to streams, then applies the
// result to the same old file. The caller compares the bytes; found, when given, receives the
// controls for tests that judge the matches themselves.
Applied RoundTrip(const std::string& old, const std::string& file, std::vector<DiffControl>* found = nullptr,
                  std::int64_t equalPerUnequal = kStrictMatches, std::uint64_t switchGain = kSwitchGain) {
  const std::vector<std::int32_t> suffixes = SuffixArray(Bytes(old));
  const std::vector<DiffControl> controls =
      FindDiffControls(Bytes(old), Bytes(file), suffixes, equalPerUnequal, switchGain);
  const DiffStreams streams = MakeDiffStreams(Bytes(old), Bytes(file), controls);
  if (found) *found = controls;
  // MakeDiffStreams puts the diff values first and the extra bytes after them in one string;
  // diffBytes is where they part.
  return ApplyStreams(EncodeDiffControls(controls), &streams.zeroRuns, streams.bytes.substr(0, streams.diffBytes),
                      streams.bytes.substr(streams.diffBytes), old, file.size());
}

TEST(BinaryDiffTest, RebuildsEveryKindOfChange) {
  const std::string base = test::PatternedBytes(20000, 1);
  // The last 8000 bytes come first, so after matching them the old file's read position has to go
  // back from 20000 to 0, a negative seek.
  std::string shuffled = base.substr(12000) + base.substr(0, 12000);
  std::string edited = base;
  edited.replace(5000, 100, test::PatternedBytes(300, 2));
  // Every 97th byte also changes by 3, wrapping at 256, which breaks the stretches that stayed
  // equal into pieces of at most 96 bytes.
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
    // The settings steer only the encoder's search; ApplyStreams is never told them. Each of the
    // three must therefore rebuild the same file, whatever matches it chose.
    const struct {
      const char* what;
      std::int64_t matches;
      std::uint64_t gain;
    } kinds[] = {{", strict matches", kStrictMatches, kSwitchGain},
                 {", lax matches", kLaxMatches, kSwitchGain},
                 {", close matches", kCloseMatches, kCloseSwitchGain}};
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(c.what) + kind.what);
      const Applied applied = RoundTrip(c.old, c.file, nullptr, kind.matches, kind.gain);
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
  // This limit and the next belong together. Storing the changed stretches as extra would break
  // this one; starting a new match at each changed address would break the other.
  EXPECT_LT(extra, 1500u * 2) << "extra bytes beyond the inserted code";
  EXPECT_LT(controls.size(), 200u);
  // Only bytes before the cut are compared, as past the insertion the same offset names other code
  // in each file. Nearly every byte would differ there and show nothing about addresses.
  for (std::size_t i = 0; i < std::min(old.size(), cut); ++i) differing += old[i] != file[i];
  EXPECT_GT(differing, 100u) << "the fixture must move addresses for this to show anything";
}

// Little-endian fields moved by the same amount keep one non-zero difference
// each, whichever way the amount goes and whether or not it carries into
// the next byte; the first form needs a second one wherever it carries.
TEST(BinaryDiffTest, AFieldMovedByAFewBytesDiffersInItsLowByteOnly) {
  std::mt19937 random(3);
  std::string old;
  for (int i = 0; i < 4000; ++i) {
    const std::uint32_t value = random();
    for (int b = 0; b < 4; ++b) old.push_back(static_cast<char>(value >> (8 * b)));
  }
  // 0x7F and -0x80 are the ends of what one signed byte can hold, so each amount fits in a single
  // difference.
  for (const std::int32_t by : {0x30, -0x30, 0x7F, -0x80}) {
    SCOPED_TRACE(by);
    std::string file = old;
    for (std::size_t at = 0; at < file.size(); at += 4) {
      std::uint32_t value = 0;
      for (int b = 3; b >= 0; --b) value = (value << 8) | static_cast<std::uint8_t>(file[at + b]);
      // Unsigned addition wraps, so -0x30, as 0xFFFFFFD0, subtracts: 0x00000110 becomes
      // 0x000000E0.
      value += static_cast<std::uint32_t>(by);
      for (int b = 0; b < 4; ++b) file[at + b] = static_cast<char>(value >> (8 * b));
    }
    // One control covers the whole file, so only the making of the streams is tested, not the
    // search for matches.
    const std::vector<DiffControl> controls{{file.size(), 0, 0}};
    const DiffStreams streams = MakeDiffStreams(Bytes(old), Bytes(file), controls);
    // One non-zero value per field, 4000 for 16000 bytes. When 0x000000F0 moves by 0x30 to
    // 0x00000120, its two low bytes go from F0 00 to 20 01: plain differences are 30 01, but with
    // the carry taken into account 30 00.
    EXPECT_EQ(streams.diffBytes, file.size() / 4);
    std::size_t carried = 0;
    // Looks at the second byte of each field, which changes exactly when the low byte carried or
    // borrowed, as each amount is below 256.
    for (std::size_t at = 1; at < file.size(); at += 4) carried += file[at] != old[at];
    EXPECT_GT(carried, 100u) << "bytes that a difference without carries would hold as well";
    const Applied applied = ApplyStreams(EncodeDiffControls(controls), &streams.zeroRuns,
                                         streams.bytes.substr(0, streams.diffBytes), "", old, file.size());
    EXPECT_EQ(applied.result.outcome, DiffApplication::Outcome::kApplied);
    EXPECT_TRUE(applied.bytes == file);
  }
}

TEST(DiffPatchTest, RefusesControlsThatLieBeforeUsingThem) {
  const std::string old = test::PatternedBytes(100, 4);
  const std::string zeros(100, '\0');
  const std::string extra = test::PatternedBytes(100, 5);
  // Ten bytes that each say more follows, then an end. A 64-bit number in seven-bit groups takes
  // at most ten bytes, so the eleventh makes it malformed.
  std::string tooLong(11, '\x80');
  tooLong.back() = '\x01';
  // The old file has 100 bytes: 90 + 20 passes its end, 10 - 11 falls before its start, 10 + 91
  // passes the end by one. The wrapping lengths add up to 4, which a plain sum would accept as
  // below 50. A control that writes nothing is accepted in first place, where it sets the starting
  // position, and refused later. The last two rows fill controlBytes; in the others it stays empty
  // and the controls are encoded.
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
    // Holds for a refusal too: bytes may have been written before the lie was met, but not past
    // the declared size.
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
  // One pair: 100 zero differences, then no values. The diff stream can therefore be empty, and
  // only the sink gives a reason to refuse.
  std::string allZeros;
  AppendLeb128(allZeros, 100);
  AppendLeb128(allZeros, 0);
  MemoryByteSource control(controls), runs(allZeros), diffs(""), extras("");
  StringSink sink;
  sink.refuseAfter = 10;
  const DiffApplication full = ApplyDiff(control, &runs, diffs, extras, Bytes(old), 100, sink);
  EXPECT_EQ(full.outcome, DiffApplication::Outcome::kRefused);
  EXPECT_EQ(full.problem, L"disk full");
}

TEST(DiffPatchTest, RefusesZeroRunsThatDisagreeWithTheControls) {
  const std::string old = test::PatternedBytes(100, 4);
  const std::string controls = EncodeDiffControls(std::vector<DiffControl>{{30, 0, 0}});
  const std::string values(10, '\x05');
  // The counts go in pairs, zeros first and then values taken from the diff stream. {10, 10, 10,
  // 0} means 10 zeros, 10 values, 10 zeros and no value: 30 in all, what the one control asks for.
  const auto runs = [](std::initializer_list<std::uint64_t> counts) {
    std::string out;
    for (const std::uint64_t count : counts) AppendLeb128(out, count);
    return out;
  };
  // Against the control's 30 bytes, {10, 10, 5, 0} covers 25 and {10, 10, 11, 0} covers 31. The
  // row with a pair of two zero counts also adds up to 30, so only the empty pair can be what is
  // refused.
  const struct {
    const char* what;
    std::string zeroRuns, values;
    const wchar_t* problem;  // null: it applies
  } cases[] = {
      {"runs that cover the diff runs exactly", runs({10, 10, 10, 0}), values, nullptr},
      {"a pair of two zero counts", runs({10, 10, 0, 0, 10, 0}), values, L"zero-run stream is malformed"},
      {"a pair cut off", runs({10, 10, 10}), values, L"zero-run stream is malformed"},
      {"runs short of the diff runs", runs({10, 10, 5, 0}), values, L"diff stream ends early"},
      {"runs past the diff runs", runs({10, 10, 11, 0}), values, L"no control uses"},
      {"a zero run past any file", runs({UINT64_MAX, 0}), "", L"no control uses"},
      {"fewer values than the runs count", runs({10, 10, 10, 0}), values.substr(0, 9), L"diff stream ends early"},
      {"values no run counts", runs({10, 10, 10, 0}), values + "x", L"no control uses"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Applied applied = ApplyStreams(controls, &c.zeroRuns, c.values, "", old, 30);
    EXPECT_LE(applied.bytes.size(), 30u);
    if (!c.problem) {
      EXPECT_EQ(applied.result.outcome, DiffApplication::Outcome::kApplied);
      continue;
    }
    EXPECT_EQ(applied.result.outcome, DiffApplication::Outcome::kRefused);
    EXPECT_NE(applied.result.problem.find(c.problem), std::wstring::npos)
        << std::string(applied.result.problem.begin(), applied.result.problem.end());
  }
}

// The first form, which earlier tools published: every difference in the
// diff stream, and no carries.
TEST(DiffPatchTest, AppliesTheFirstForm) {
  const std::string old = test::PatternedBytes(300, 4);
  std::string file = old;
  for (std::size_t at = 0; at < file.size(); at += 7) file[at] = static_cast<char>(file[at] + 0x90);
  std::string differences;
  for (std::size_t at = 0; at < file.size(); ++at) differences.push_back(static_cast<char>(file[at] - old[at]));
  const std::vector<DiffControl> controls{{file.size(), 0, 0}};
  const Applied applied = Apply(controls, differences, "", old, file.size(), {}, true);
  EXPECT_EQ(applied.result.outcome, DiffApplication::Outcome::kApplied);
  EXPECT_TRUE(applied.bytes == file);
  // The same differences read in the second form must give another file, since a carry out of a
  // changed byte alters the one after it. This shows that the data can tell the two forms apart.
  EXPECT_FALSE(Apply(controls, differences, "", old, file.size()).bytes == file) << "the second form carries";
}

TEST(DiffPatchTest, ReadsOnlyAHeaderThatFitsTheKnownSizes) {
  // The last four numbers are stream lengths: 10 + 5 + 20 + 30 = 65, after a header of 56 bytes,
  // so the patch must be 121 bytes long. The first form has no zero runs and a header of 48: 48 +
  // 60 = 108.
  const std::string good = WriteDiffHeader({100, 50, 10, 5, 20, 30});
  const std::string first = WriteDiffHeader({100, 50, 10, 0, 20, 30, true});
  ASSERT_EQ(good.size(), kDiffHeaderSize);
  ASSERT_EQ(first.size(), kDiffHeaderSizeV1);
  std::string badMagic = good;
  badMagic[0] = 'X';
  // In the third row the magic alone decides the form, and the 8 bytes after the first 48 are not
  // taken as part of the header. The two wrapping rows have lengths that overflow 64 bits and come
  // out at exactly 65, so a plain sum would let them pass: UINT64_MAX + 5 + 61 wraps to 65.
  const struct {
    const char* what;
    std::string header;
    std::uint64_t patchSize, oldSize, newSize;
    const wchar_t* problem;
  } cases[] = {
      {"streams that fill the patch", good, 56 + 65, 100, 50, nullptr},
      {"the first form's streams that fill the patch", first, 48 + 60, 100, 50, nullptr},
      {"the first form's magic on a longer header", first + good.substr(48), 48 + 60, 100, 50, nullptr},
      {"another magic", badMagic, 56 + 65, 100, 50, L"not a diff"},
      {"a header cut short", good.substr(0, 55), 55, 100, 50, L"not a diff"},
      {"the first form's header cut short", first.substr(0, 47), 47, 100, 50, L"not a diff"},
      {"another old size", good, 56 + 65, 101, 50, L"other sizes"},
      {"another new size", good, 56 + 65, 100, 49, L"other sizes"},
      {"streams past the patch", good, 56 + 64, 100, 50, L"do not fill"},
      {"streams short of the patch", good, 56 + 66, 100, 50, L"do not fill"},
      {"the first form's streams short of the patch", first, 48 + 61, 100, 50, L"do not fill"},
      {"sizes that wrap to fit", WriteDiffHeader({100, 50, UINT64_MAX, 5, 61, 0}), 56 + 65, 100, 50, L"do not fill"},
      {"zero runs that wrap to fit", WriteDiffHeader({100, 50, 10, UINT64_MAX - 9, 20, 45}), 56 + 65, 100, 50,
       L"do not fill"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring problem;
    const std::optional<DiffHeader> header = ReadDiffHeader(c.header, c.patchSize, c.oldSize, c.newSize, problem);
    EXPECT_EQ(header.has_value(), c.problem == nullptr);
    if (c.problem) {
      EXPECT_NE(problem.find(c.problem), std::wstring::npos);
    } else {
      // The extra stream comes last and ends with the patch: in the first row it starts at 91 and
      // its 30 bytes reach 121.
      EXPECT_EQ(header->ExtraAt() + header->extraBytes, c.patchSize);
    }
  }
}

}  // namespace
}  // namespace orv
