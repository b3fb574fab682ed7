#include "base/path_names.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(PathNames, TakesThePathBelowTheFolderApart) {
  using Names = std::vector<std::wstring>;
  struct Case {
    const wchar_t* folder;
    const wchar_t* path;
    std::optional<Names> names;
  };
  const Case cases[] = {
      {L"C:\\Orv", L"C:\\Orv\\sub\\a.dll", Names{L"sub", L"a.dll"}},
      {L"C:\\Orv\\", L"c:\\orv/sub/a.dll", Names{L"sub", L"a.dll"}},
      {L"C:\\Orv", L"C:\\Orv", Names{}},
      {L"C:\\Orv", L"C:\\Orv\\", Names{}},
      {L"C:\\Orv", L"C:\\Orv\\插件\\a.dll", Names{L"插件", L"a.dll"}},
      {L"C:\\Orv", L"C:\\Orvx\\a.dll", std::nullopt},
      {L"C:\\Orv", L"C:\\Other\\a.dll", std::nullopt},
      {L"C:\\Orv", L"C:\\Or", std::nullopt},
      {L"C:\\Orv", L"C:\\Orv\\..\\a.dll", std::nullopt},
      {L"C:\\Orv", L"C:\\Orv\\sub\\.\\a.dll", std::nullopt},
      {L"C:\\Orv", L"C:\\Orv\\sub\\\\a.dll", std::nullopt},
      {L"C:\\Orv", L"C:\\Orv\\nul\\a.dll", std::nullopt},
      {L"C:\\Orv", L"C:\\Orv\\a.dll:stream", std::nullopt},
      {L"", L"C:\\Orv\\a.dll", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesBelow(c.folder, c.path), c.names) << c.folder << L" | " << c.path;
}

}  // namespace
}  // namespace orv
