#include "base/path_rules.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(PathRules, NormalizesDriveAndSharePaths) {
  struct Case {
    const wchar_t* path;
    const wchar_t* normalized;  // nullptr: refused
  };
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
      // No server or share that Windows reads as another name or a device.
      {L"\\\\..\\x", nullptr},
      {L"\\\\..\\x\\a.dll", nullptr},
      {L"//../x/a.dll", nullptr},
      {L"\\\\.\\x", nullptr},
      {L"\\\\. \\x\\a.dll", nullptr},
      {L"\\\\server\\..\\a.dll", nullptr},
      {L"\\\\server\\.\\a.dll", nullptr},
      {L"\\\\server.\\share\\a.dll", nullptr},
      {L"\\\\ser\x01ver\\share\\a.dll", nullptr},
      {L"\\\\server\\nul\\a.dll", nullptr},
      // No device in any folder, with or without an extension.
      {L"C:/COM1\\nul.txt", nullptr},
      {L"C:\\Orv\\nul.txt", nullptr},
      {L"C:\\Orv\\CON", nullptr},
      {L"C:\\Orv\\aux .dll", nullptr},
      {L"C:\\Orv\\Lpt9\\a.dll", nullptr},
      {L"C:\\Orv\\com\u00B9.dll", nullptr},
      {L"C:\\Orv\\CONOUT$", nullptr},
      {L"\\\\server\\share\\prn.log", nullptr},
      {L"C:\\Orv\\nul-free.dll", L"C:\\Orv\\nul-free.dll"},
      {L"C:\\Orv\\com10.dll", L"C:\\Orv\\com10.dll"},
      {L"C:\\Orv\\console\\a.nul", L"C:\\Orv\\console\\a.nul"},
  };
  for (const Case& c : cases) {
    const std::optional<std::wstring> normalized = NormalizeDrivePath(c.path);
    if (c.normalized) {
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

TEST(PathRules, PlainNamesAndDevices) {
  struct Case {
    const wchar_t* name;
    bool device;
    bool plain;
  };
  const Case cases[] = {
      {L"english.ini", false, true},
      {L" english.ini", false, true},
      {L"简体中文.ini", false, true},
      {L"...x", false, true},
      {L"NUL", true, false},
      {L"nul.txt", true, false},
      {L"NUL .txt", true, false},
      {L" con", true, false},
      {L"Com7.dll", true, false},
      {L"lpt\u00B3", true, false},
      {L"com0", true, false},
      {L"conin$.x", true, false},
      {L"aux:stream", true, false},
      {L"com10.dll", false, true},
      {L"console.dll", false, true},
      {L"a.nul", false, true},
      {L".", false, false},
      {L"..", false, false},
      {L"...", false, false},
      {L"a.ini.", false, false},
      {L"a.ini ", false, false},
      {L"", false, false},
      {L"sub\\a.ini", false, false},
      {L"sub/a.ini", false, false},
      {L"C:a.ini", false, false},
      {L"a.ini:stream", false, false},
      {L"*.ini", false, false},
      {L"a\tb.ini", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDeviceName(c.name), c.device) << std::wstring_view(c.name).size();
    EXPECT_EQ(IsPlainName(c.name), c.plain) << std::wstring_view(c.name).size();
  }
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
