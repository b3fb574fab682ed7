#include <gtest/gtest.h>

#include "base/whole_number.h"
#include "manifest/entry_rules.h"

namespace orv::manifest {
namespace {

TEST(EntryRules, PlacesMustStayInside) {
  struct Case { const wchar_t* file; const wchar_t* dir; bool inside; };
  const Case cases[] = {
      {L"a.dll", L"", true},          {L"a.dll", L"lib\\", true},      {L"a.dll", L"lib/sub/", true},
      {L"组件.dll", L"插件\\", true},  {L"a..b.dll", L"x..y\\", true},  {L"a.dll", L"lib", true},
      {L"a.dll", L"..\\", false},     {L"a.dll", L"../", false},       {L"a.dll", L"lib\\..\\..\\", false},
      {L"a.dll", L"lib/../", false},  {L"..", L"", false},             {L"a.dll", L"\\Windows\\", false},
      {L"a.dll", L"/etc/", false},    {L"C:a.dll", L"", false},        {L"a.dll", L"C:\\", false},
      {L"a.dll", L"c:", false},       {L"a.dll:stream", L"", false},   {L"sub\\a.dll", L"", false},
      {L"sub/a.dll", L"", false},     {L"a.dll", L"lib\\\\x\\", false}, {L"a.dll", L"\\\\server\\share\\", false},
      {L"a.dll", L"lib//", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlaceInside(c.file, c.dir), c.inside) << c.file << " in " << c.dir;
}

TEST(EntryRules, CandidatesNameAFileWithAnAddressThatIsNotTheUpdater) {
  struct Case { const wchar_t* file; const wchar_t* dir; const wchar_t* address; bool candidate; };
  const Case cases[] = {
      {L"a.dll", L"", L"a.dll", true},           {L"", L"", L"a.dll", false},
      {L"a.dll", L"", L"", false},               {L"orv_update.EXE", L"", L"x", false},
      {L"Orv_Update.exe", L"sub\\", L"x", false}, {L"a.dll", L"..\\", L"x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsInstallCandidate(c.file, c.dir, c.address), c.candidate) << c.file;
}

TEST(WholeNumber, DigitsOnlyUpToTheCap) {
  struct Case { const char* text; std::optional<std::uint64_t> value; };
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
    const std::string narrow(c.text);
    EXPECT_EQ(ReadWholeNumber(std::wstring(narrow.begin(), narrow.end())), c.value) << c.text;
  }
}

}  // namespace
}  // namespace orv::manifest
