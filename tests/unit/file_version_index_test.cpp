// The index of installed versions: which entry a place finds, and that names
// chosen to collide cannot crowd its table.
#include "manifest/file_version_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/colliding_names.h"

namespace orv::manifest {
namespace {

using Entry = FileVersionIndex::Entry;

TEST(FileVersionIndex, FindsTheFirstEntryOfAPlaceComparedTrimmedWithAsciiFolded) {
  const std::vector<Entry> entries = {
      {L"a.dll", L"", L"1.0"},
      {L" A.DLL\t", L"", L"first wins"},  // the same place again
      {L"a.dll", L"lib\\", L"lib"},
      {L"b.dll", L"LIB\\", L" 2.0 "},       // the version is kept as given
      {L"ab", L"", L"ab"},                 // name and folder do not run into each other
      {L"a", L"b", L"a in b"},
      {L"\u00C4.dll", L"", L"umlaut"},     // letters outside ASCII compare exactly
      {L"", L"", L"empty"},
  };
  const FileVersionIndex index(entries);
  struct Case { const wchar_t* fileName; const wchar_t* dir; std::optional<std::wstring> version; };
  const Case cases[] = {
      {L"a.dll", L"", L"1.0"},         {L"A.Dll", L" ", L"1.0"},        {L"\ta.dll ", L"", L"1.0"},
      {L"a.dll", L"LIB\\", L"lib"},    {L"b.dll", L"lib\\", L" 2.0 "},  {L"b.dll", L"", std::nullopt},
      {L"ab", L"", L"ab"},             {L"a", L"b", L"a in b"},         {L"a", L"", std::nullopt},
      {L"b", L"a", std::nullopt},      {L"\u00C4.dll", L"", L"umlaut"}, {L"\u00E4.dll", L"", std::nullopt},
      {L"", L"", L"empty"},            {L"c.dll", L"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index.Find(c.fileName, c.dir), c.version) << c.fileName << " in " << c.dir;
  }
  EXPECT_EQ(FileVersionIndex().Find(L"a.dll", L""), std::nullopt);
}

// 2^16 names that the former fixed hash put into one slot of a table of 2^16
// slots. With half of them listed, that table held one run of 32,768 taken
// slots, and building it and looking them up took seconds.
TEST(FileVersionIndex, NamesThatCollidedUnderTheFormerHashStaySpreadOut) {
  const std::vector<std::wstring> names = test::FormerlyCollidingNames(16);
  ASSERT_EQ(names.size(), 65536u);
  const std::uint32_t slot = test::FormerSlot(names.front(), 16);
  for (const std::wstring& name : names) ASSERT_EQ(test::FormerSlot(name, 16), slot);

  // Half are listed; the other half are looked up and not found.
  std::vector<Entry> entries;
  for (size_t i = 0; i < names.size(); i += 2) entries.push_back({names[i], L"", names[i]});
  const FileVersionIndex index(entries);
  // At half load a run of 256 taken slots is far beyond any chance.
  std::printf("longest run of taken slots: %u\n", index.LongestRun());
  EXPECT_LT(index.LongestRun(), 256u);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::optional<std::wstring_view> found = index.Find(names[i], L"");
    if (i % 2 == 0) {
      ASSERT_TRUE(found && *found == names[i]) << i;
    } else {
      ASSERT_FALSE(found) << i;
    }
  }
}

}  // namespace
}  // namespace orv::manifest
