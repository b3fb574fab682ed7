#include "win/final_path.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace orv::win {
namespace {

TEST(FinalPath, SpellingsOfOnePlaceComeOutAsOne) {
  test::TempFolder folder;
  const std::wstring real = folder.Path() + L"Orv Long Folder Name";
  ASSERT_TRUE(test::WriteFileBytes(real + L"\\a.dll", "a"));
  wchar_t shortName[MAX_PATH] = {};
  const DWORD length = ::GetShortPathNameW(real.c_str(), shortName, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::wstring lower = real;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(::towlower(c));
  const std::wstring expected = FinalPath(real);
  EXPECT_EQ(FinalPath(real + L"\\"), expected) << "no trailing separator";
  EXPECT_EQ(FinalPath(std::wstring(shortName, length)), expected) << "the short 8.3 name";
  EXPECT_EQ(FinalPath(lower), expected) << "another letter case";
  EXPECT_EQ(FinalPath(L"\\\\?\\" + real), expected) << "the device form";
  EXPECT_EQ(FinalPath(real + L"\\..\\Orv Long Folder Name"), expected);
  // What does not exist yet keeps its spelling after the part that does.
  EXPECT_EQ(FinalPath(std::wstring(shortName, length) + L"\\new\\b.dll"), expected + L"\\new\\b.dll");
  EXPECT_EQ(FinalPath(lower + L"\\A.DLL"), expected + L"\\a.dll") << "an existing file takes its own name";
  // A drive's root keeps its separator and is never the drive's current folder.
  const std::wstring root = expected.substr(0, 3);
  EXPECT_EQ(FinalPath(root.substr(0, 2)), root);
  EXPECT_EQ(FinalPath(root), root);
}

}  // namespace
}  // namespace orv::win
