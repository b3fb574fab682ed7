// The order a file's ways are tried in, and the ceiling a block-map plan is held to.
#include <gtest/gtest.h>

#include <string>

#include "job/ways/way_choice.h"

namespace orv::job {
namespace {

// "P" patch, "D" diff, "B" block map, "C" compressed, "F" plain; a block map's ceiling
// follows it as "B<n", the plain file's absence shows nothing.
std::string Describe(const std::vector<WayCost>& ways, const std::vector<WayTurn>& turns) {
  std::string text;
  for (const WayTurn& turn : turns) {
    if (!text.empty()) text += ' ';
    // The letter is picked by the numeric value of WayKind, so the string has to follow the
    // enumerators' order: patch 0, diff 1, block map 2, compressed 3, plain 4.
    text += "PDBCF"[static_cast<int>(ways[turn.index].kind)];
    text += std::to_string(ways[turn.index].bytes);
    if (turn.ceiling) text += "<" + std::to_string(*turn.ceiling);
  }
  return text;
}

// Each row gives the ways in some order and expects the turns as Describe writes them. In the rows
// with a ceiling, that number is the bytes of the turn right after the map: B(400), C(300),
// F(1000) gives "C300 B400<1000 F1000", because the compressed whole has already had its turn and
// the plain file is what remains to beat.
TEST(WayChoiceTest, OrdersByBytesWithThePlainFileLast) {
  const auto P = [](std::uint64_t bytes) { return WayCost{WayKind::kPatch, bytes}; };
  const auto D = [](std::uint64_t bytes) { return WayCost{WayKind::kDiff, bytes}; };
  const auto B = [](std::uint64_t bytes) { return WayCost{WayKind::kBlockMap, bytes}; };
  const auto C = [](std::uint64_t bytes) { return WayCost{WayKind::kCompressed, bytes}; };
  const auto F = [](std::uint64_t bytes) { return WayCost{WayKind::kPlain, bytes}; };
  struct Case {
    const char* what;
    std::vector<WayCost> ways;
    const char* order;
  };
  // Most rows list the ways out of their expected order, so handing them back as given would fail.
  // The size limit is inclusive: with a plain file of 1000, both C(1000) and P(1200) drop out.
  const Case cases[] = {
      {"the plain file alone", {F(1000)}, "F1000"},
      {"a release as before: map, then the whole file; the plan must fetch less than the file",
       {B(20), F(1000)}, "B20<1000 F1000"},
      {"compressed beats plain", {C(300), F(1000)}, "C300 F1000"},
      {"the plan is held to what the compressed whole would move", {F(1000), C(300), B(20)},
       "B20<300 C300 F1000"},
      {"a map dearer than the compressed whole comes after it", {B(400), C(300), F(1000)},
       "C300 B400<1000 F1000"},
      {"a patch first, then the map, then the compressed whole", {C(300), P(50), B(20), F(1000)},
       "P50 B20<300 C300 F1000"},
      {"a patch goes before a map even a cheaper one", {B(5), P(90), F(1000)}, "P90 B5<1000 F1000"},
      {"two patches that apply, the smaller first, the map after both", {P(90), B(5), P(60), C(300), F(1000)},
       "P60 P90 B5<300 C300 F1000"},
      {"a diff and a patch by their bytes, the map after both", {P(90), B(5), D(60), C(300), F(1000)},
       "D60 P90 B5<300 C300 F1000"},
      {"a diff alone goes before a cheaper map too", {B(5), D(90), F(1000)}, "D90 B5<1000 F1000"},
      {"a tie between diff and patch: the zstd patch first", {D(70), P(70), F(1000)}, "P70 D70 F1000"},
      {"a patch dearer than the compressed whole goes after it", {P(400), C(300), F(1000)}, "C300 P400 F1000"},
      {"ways that would move the whole file's bytes or more are left out",
       {C(1000), P(1200), B(1000), F(1000)}, "F1000"},
      {"a tie: the way that needs no installed bytes goes later", {C(300), P(300), F(1000)}, "P300 C300 F1000"},
      {"an empty file: nothing beats it", {C(9), B(0), F(0)}, "F0"},
      {"no plain file given: the rest in order, a map unbounded", {C(300), B(20)}, "B20<300 C300"},
      {"a map last without a plain file has no ceiling", {B(20)}, "B20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A turn holds an index into the vector that OrderWays was given, so Describe must get that
    // same vector, not a sorted copy, to find the kind and the bytes.
    EXPECT_EQ(Describe(c.ways, OrderWays(c.ways)), c.order);
  }
}

}  // namespace
}  // namespace orv::job
