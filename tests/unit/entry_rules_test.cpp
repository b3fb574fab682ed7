/*
 * Checks which manifest entries may be installed, judging file name and folder as text without
 * touching the disk. IsPlaceInside holds the path rules, and IsInstallCandidate adds the need for
 * a name and an address and refuses the updater's own file. LastFolderName supplies the folder
 * name those rules protect, and IsVersionRecordPlace recognises the record the updater writes
 * itself. The last test covers the reader of whole numbers, which takes narrow and wide text
 * alike.
 */
#include <gtest/gtest.h>

#include "base/whole_number.h"
#include "manifest/entry_rules.h"

namespace orv::manifest {
namespace {

TEST(EntryRules, PlacesMustStayInside) {
  // `updater` is the last component of the updater's folder (AppDir).
  struct Case { const wchar_t* file; const wchar_t* dir; bool inside; const wchar_t* updater = L"Updater"; };
  // Rows without a fourth value use the default updater folder, Updater. Slash and backslash both
  // separate components, and two in a row fail even at the end. Dots are judged per component:
  // "x..y" and "a..b.dll" pass, while ".." fails even where the path would stay inside, as in
  // "lib/../".
  const Case cases[] = {
      {L"a.dll", L"", true},          {L"a.dll", L"lib\\", true},      {L"a.dll", L"lib/sub/", true},
      {L"组件.dll", L"插件\\", true},  {L"a..b.dll", L"x..y\\", true},  {L"a.b.dll", L"a b\\", true},
      {L"a.dll", L"..\\", false},     {L"a.dll", L"../", false},       {L"a.dll", L"lib\\..\\..\\", false},
      {L"a.dll", L"lib/../", false},  {L"..", L"", false},             {L"a.dll", L"\\Windows\\", false},
      {L"a.dll", L"/etc/", false},    {L"C:a.dll", L"", false},        {L"a.dll", L"C:\\", false},
      {L"a.dll", L"c:", false},       {L"a.dll:stream", L"", false},   {L"sub\\a.dll", L"", false},
      {L"sub/a.dll", L"", false},     {L"a.dll", L"lib\\\\x\\", false}, {L"a.dll", L"\\\\server\\share\\", false},
      {L"a.dll", L"lib//", false},

      // A folder that does not end in a separator runs on into the file name.
      {L"a.dll", L"lib", false},      {L"Update.exe", L"Updater\\Orv_", false}, {L"a.dll", L"lib\\sub", false},
      {L"", L"lib", false},           {L"", L"lib\\", true},          // an empty name is judged by its folder

      // Trailing dots and spaces, which Windows strips; "." is the folder itself.
      {L"Orv_Update.exe.", L"", false}, {L"a.dll ", L"", false},       {L"a.dll. .", L"", false},
      {L"a.dll", L"lib.\\", false},   {L"a.dll", L"lib \\", false},   {L"a.dll", L".\\", false},
      {L"a.dll", L"./Updater/", false}, {L"a.dll", L"...\\", false},   {L".", L"", false},

      // Devices, by the part before the first dot, spaces around it ignored.
      {L"NUL", L"", false},           {L"nul", L"sub\\", false},      {L"con.txt", L"", false},
      {L"NUL .txt", L"", false},      {L"com1.dll", L"", false},       {L"COM0", L"", false},
      {L"lpt9.log", L"", false},      {L"LPT\u00B9", L"", false},      {L"com\u00B2.dll", L"", false},
      {L"Com\u00B3", L"", false},     {L"aux.tar.gz", L"", false},     {L"Prn", L"", false},
      {L"a.dll", L"nul\\", false},    {L"a.dll", L"lib\\COM1\\", false}, {L"a.dll", L"Con.d/", false},
      {L"nul-free.dll", L"", true},   {L"console.dll", L"", true},     {L"com10.dll", L"", true},
      {L"a.nul", L"", true},          {L"COM", L"", true},             {L"com1x.dll", L"", true},
      {L"COM\u2074", L"", true},       {L" nul", L"", false},           {L"a.dll", L"lpt\\", true},

      // Short 8.3 names: "~" and a digit.
      {L"ORV_UP~1.EXE", L"", false},  {L"a.dll", L"PROGRA~1\\", false}, {L"setup.~12", L"", false},
      {L"a.dll", L"lib~x\\", true},   {L"a~.dll", L"", true},           {L"~", L"", true},

      // The updater's folder and anything inside it; a folder of the same
      // name deeper down is another folder.
      {L"a.dll", L"Updater\\", false},             {L"Orv_Update.exe", L"updater\\", false},
      {L"x.ini", L"UPDATER/language/", false},     {L"Updater", L"", false},
      {L"a.dll", L"DownLoad\\", false, L"DownLoad"}, {L"a.dll", L"tools/", false, L"Tools"},
      {L"a.dll", L"lib\\Updater\\", true},         {L"a.dll", L"Updater2\\", true},
      {L"Updater.dll", L"", true},                 {L"a.dll", L"Updater\\", true, L"Tools"},
      {L"a.dll", L"Updater\\", true, L""},

      // The local version record's place, which the updater writes itself; the
      // same name in a folder is an ordinary file.
      {L"Version.xml", L"", false},               {L"version.XML", L"", false},
      {L"VERSION.xml", L"", false, L""},           {L"Version.xml", L"sub\\", true},
      {L"version.xml", L"lib/", true},             {L"Version.xml.bak", L"", true},
      {L"Version.xm", L"", true},                  {L"Version.xml", L"Updater\\", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlaceInside(c.file, c.dir, c.updater), c.inside)
        << c.file << " in " << c.dir << ", the updater in " << c.updater;
  }
}

TEST(EntryRules, UpdaterFolderIsTheLastComponentOfAppDir) {
  struct Case { const wchar_t* appDir; const wchar_t* name; };
  // Trailing separators of either kind are dropped before the last component is taken. A drive
  // root has no folder name and gives an empty string, with which IsPlaceInside protects no
  // folder: the table above accepts "Updater\" when the updater's name is empty.
  const Case cases[] = {
      {L"C:\\Orv\\Updater\\", L"Updater"}, {L"C:\\Orv\\Updater", L"Updater"}, {L"Z:/tmp/x/Upd//", L"Upd"},
      {L"\\\\?\\C:\\a\\b\\", L"b"},      {L"C:\\", L""},                   {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(LastFolderName(c.appDir), c.name) << c.appDir;
}

TEST(EntryRules, TheVersionRecordsPlaceIsComparedAsNamesAre) {
  struct Case { const wchar_t* file; const wchar_t* dir; bool record; };
  // Blanks around both values are trimmed and case is ignored before comparing. ".\" and
  // "Version.xml." do not count as the record's place here, yet IsPlaceInside refuses them through
  // its own rules on dots, so neither gets by as an entry.
  const Case cases[] = {
      {L"Version.xml", L"", true},        {L" version.XML\t", L" ", true}, {L"VERSION.XML", L"\r\n", true},
      {L"Version.xml", L"sub\\", false}, {L"Version.xml", L".\\", false},  {L"Versi\u00F3n.xml", L"", false},
      {L"Version.xml.", L"", false},      {L"", L"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsVersionRecordPlace(c.file, c.dir), c.record) << c.file << " in " << c.dir;
}

TEST(EntryRules, CandidatesNameAFileWithAnAddressThatIsNotTheUpdater) {
  struct Case { const wchar_t* file; const wchar_t* dir; const wchar_t* address; bool candidate; };
  // An empty name fails here even though IsPlaceInside accepts one in a valid folder.
  // Orv_Update.exe is refused in "sub\" as well, in any case, whereas Version.xml is refused only
  // at the top level.
  const Case cases[] = {
      {L"a.dll", L"", L"a.dll", true},            {L"", L"", L"a.dll", false},
      {L"a.dll", L"", L"", false},                {L"orv_update.EXE", L"", L"x", false},
      {L"Orv_Update.exe", L"sub\\", L"x", false}, {L"a.dll", L"..\\", L"x", false},
      {L"a.dll", L"Updater\\", L"x", false},      {L"ORV_UP~1.EXE", L"", L"x", false},
      {L"Version.xml", L"", L"Version.xml", false}, {L"Version.xml", L"sub\\", L"x", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsInstallCandidate(c.file, c.dir, c.address, L"Updater"), c.candidate) << c.file << " in " << c.dir;
  }
}

TEST(WholeNumber, DigitsOnlyUpToTheCap) {
  struct Case { const char* text; std::optional<std::uint64_t> value; };
  // kLargestWholeNumber is the largest value accepted, and leading zeros are allowed. The 19-digit
  // number still fits in 64 bits, so it is the cap that refuses it; the 23-digit one would not
  // fit, so the reader cannot add up all digits first and compare afterwards.
  const Case cases[] = {
      {"0", 0},
      {"007", 7},
      {"1125899906842623", kLargestWholeNumber},  // 2^50 - 1
      {"1125899906842624", std::nullopt},         // 2^50: the cap itself is refused
      {"9999999999999999999", std::nullopt},      // 19 digits, which once overflowed a limit
      {"99999999999999999999999", std::nullopt},  // past 2^64
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"\xef\xbc\x91", std::nullopt},  // a full-width digit one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadWholeNumber(std::string_view(c.text)), c.value) << c.text;
    // Widens byte by byte, which is exact for the ASCII rows. The full-width digit becomes three
    // wide characters instead of one, so its wide check shows that those are refused, not that the
    // wide form of the digit itself is.
    const std::string narrow(c.text);
    EXPECT_EQ(ReadWholeNumber(std::wstring(narrow.begin(), narrow.end())), c.value) << c.text;
  }
}

}  // namespace
}  // namespace orv::manifest
