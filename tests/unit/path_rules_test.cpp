/*
 * Tests the text rules that decide whether a path is a full drive or share path and whether it
 * lies below a given folder. The tests only compare strings and create no files. Paths given to
 * the folder check may still contain .. parts, so it is where a path ends up that counts, not how
 * it begins.
 */
#include "base/path_rules.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(PathRules, NormalizesDriveAndSharePaths) {
  struct Case {
    const wchar_t* path;
    const wchar_t* normalized;  // nullptr: refused
  };
  // A .. part removes the part before it but may not climb above the drive or the share. A closing
  // backslash is dropped except after a bare drive, where C: alone would mean something else.
  // Parts that end in a blank or consist of three dots are refused; Windows strips such endings,
  // so the name used could differ from the name checked.
  const Case cases[] = {
      {L"C:\\Orv\\a.dll", L"C:\\Orv\\a.dll"},
      {L"C:/Orv//sub/./a.dll", L"C:\\Orv\\sub\\a.dll"},
      {L"C:\\Orv\\Updater\\..\\a.dll", L"C:\\Orv\\a.dll"},
      {L"C:\\Orv\\", L"C:\\Orv"},
      {L"C:\\", L"C:\\"},
      {L"\\\\server\\share\\Orv\\..\\a.dll", L"\\\\server\\share\\a.dll"},
      {L"C:\\..\\a.dll", nullptr},
      {L"\\\\server\\share\\..\\other\\a.dll", nullptr},
      {L"Orv\\a.dll", nullptr},
      {L"\\Orv\\a.dll", nullptr},
      {L"C:Orv\\a.dll", nullptr},
      {L"\\\\?\\C:\\Orv\\a.dll", nullptr},
      {L"\\\\.\\C:\\Orv\\a.dll", nullptr},
      {L"C:\\Orv\\a.dll:stream", nullptr},
      {L"C:\\Orv\\*.dll", nullptr},
      {L"C:\\Orv\\...\\a.dll", nullptr},
      {L"C:\\Orv\\sub \\a.dll", nullptr},
      {L"", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::wstring> normalized = NormalizeDrivePath(c.path);
    if (c.normalized) {
      // A failure is labelled with the length of the case's path, not with the path itself.
      EXPECT_EQ(normalized, std::optional<std::wstring>(c.normalized)) << std::wstring_view(c.path).size();
    } else {
      EXPECT_EQ(normalized, std::nullopt) << std::wstring_view(c.path).size();
    }
  }
}

TEST(PathRules, InsideAFolderOnlyWhatLiesBelowIt) {
  const std::wstring installation = L"C:\\Program Files\\Orv\\";
  struct Case {
    const wchar_t* path;
    bool inside;
  };
  // The folder itself is not inside. The match must end at a separator, or Orv2 would pass as a
  // child of Orv.
  const Case cases[] = {
      {L"C:\\Program Files\\Orv\\a.dll", true},
      {L"c:\\PROGRAM FILES\\orv\\sub\\a.dll", true},
      {L"C:\\Program Files\\Orv\\Updater\\..\\a.dll", true},
      {L"C:\\Program Files\\Orv", false},
      {L"C:\\Program Files\\Orv\\", false},
      {L"C:\\Program Files\\Orv\\..\\a.dll", false},
      {L"C:\\Program Files\\Orv2\\a.dll", false},
      {L"C:\\Program Files\\Orv\\..\\..\\Windows\\system32\\a.dll", false},
      {L"D:\\Program Files\\Orv\\a.dll", false},
      {L"\\\\server\\share\\Orv\\a.dll", false},
      {L"\\\\?\\C:\\Program Files\\Orv\\a.dll", false},
      {L"Orv\\a.dll", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsInsideFolder(installation, c.path), c.inside) << std::wstring_view(c.path).size();
  }
  // The folder may be given without a closing backslash.
  EXPECT_TRUE(IsInsideFolder(L"\\\\server\\share\\Orv", L"\\\\SERVER\\share\\Orv\\a.dll"));
  EXPECT_FALSE(IsInsideFolder(L"relative\\Orv", L"relative\\Orv\\a.dll")) << "a folder that is no full path holds nothing";
}

TEST(PathRules, SplitsAtTheLastSeparator) {
  EXPECT_EQ(ParentFolderOf(L"C:\\Orv\\sub/a.dll"), L"C:\\Orv\\sub");
  EXPECT_EQ(LastPartOf(L"C:\\Orv\\sub/a.dll"), L"a.dll");
  EXPECT_EQ(ParentFolderOf(L"a.dll"), L"");
  EXPECT_EQ(LastPartOf(L"a.dll"), L"a.dll");
  EXPECT_EQ(LastPartOf(L"C:\\Orv\\"), L"");
}

}  // namespace
}  // namespace orv
