#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "base/ini_reader.h"

namespace orv {
namespace {

// One file that exercises every reading rule; the table below asks it questions.
const wchar_t kRulesFixture[] =
    L"key_before_section=ignored\r\n"
    L"[Custom]\r\n"
    L"Plain=value\r\n"
    L"Blanks = \t spaced  value \t\r\n"
    L"DoubleQuoted=\"  kept blanks  \"\r\n"
    L"SingleQuoted='single'\r\n"
    L"BlanksAroundQuotes=  \"inner\"  \r\n"
    L"Unmatched=\"open\r\n"
    L"MixedQuotes=\"mixed'\r\n"
    L"LoneQuote=\"\r\n"
    L"QuotesOnly=\"\"\r\n"
    L"QuotesTwice=\"\"a\"\"\r\n"
    L"InnerQuotes=a \"b\" c\r\n"
    L"Empty=\r\n"
    L"BlanksOnly= \t \r\n"
    L"Equals=a=b=c\r\n"
    L"Chinese=最新版本为：\r\n"
    L"Dup=first\r\n"
    L"DUP=second\r\n"
    L"no equals sign\r\n"
    L";Commented=x\r\n"
    L"  ; IndentedComment=x\r\n"
    L"\tIndented=yes\r\n"
    L"=no key\r\n"
    L"[ Spaced ] trailing text\r\n"
    L"Inside=spaced section\r\n"
    L"[custom]\r\n"
    L"InRepeatedSection=ignored\r\n"
    L"[Other]\r\n"
    L"Dup=other\r\n"
    L"[Broken\r\n"
    L"AfterBroken=still in Other\r\n";

TEST(IniReader, ReadingRules) {
  const IniReader ini(kRulesFixture);
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    std::optional<std::wstring> expected;
  };
  const Case cases[] = {
      {L"Custom", L"Plain", L"value"},
      {L"CUSTOM", L"plain", L"value"},  // names match without regard to case
      {L"custom", L"PLAIN", L"value"},
      {L"custom", L"Blanks", L"spaced  value"},
      {L"custom", L"DoubleQuoted", L"  kept blanks  "},
      {L"custom", L"SingleQuoted", L"single"},
      {L"custom", L"BlanksAroundQuotes", L"inner"},
      {L"custom", L"Unmatched", L"\"open"},
      {L"custom", L"MixedQuotes", L"\"mixed'"},
      {L"custom", L"LoneQuote", L"\""},
      {L"custom", L"QuotesOnly", L""},
      {L"custom", L"QuotesTwice", L"\"a\""},  // one pair only
      {L"custom", L"InnerQuotes", L"a \"b\" c"},
      {L"custom", L"Empty", L""},  // present and empty, not missing
      {L"custom", L"BlanksOnly", L""},
      {L"custom", L"Equals", L"a=b=c"},
      {L"custom", L"Chinese", L"最新版本为："},
      {L"custom", L"Dup", L"first"},
      {L"custom", L"no equals sign", std::nullopt},
      {L"custom", L";Commented", std::nullopt},
      {L"custom", L"; IndentedComment", std::nullopt},
      {L"custom", L"Indented", L"yes"},
      {L"custom", L"", std::nullopt},
      {L"custom", L"InRepeatedSection", std::nullopt},  // the first section of a name wins
      {L"Spaced", L"Inside", L"spaced section"},
      {L"Other", L"Dup", L"other"},
      {L"Other", L"AfterBroken", L"still in Other"},
      {L"Broken", L"AfterBroken", std::nullopt},
      {L"custom", L"Missing", std::nullopt},
      {L"Missing", L"Plain", std::nullopt},
      {L"", L"key_before_section", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini.Find(c.section, c.key), c.expected) << "[" << c.section << "] " << c.key;
  }
}

TEST(IniReader, EveryLineEndSeparatesLines) {
  const wchar_t* const endings[] = {L"\r\n", L"\n", L"\r", L"\n\r"};
  for (const wchar_t* end : endings) {
    const std::wstring e = end;
    const IniReader ini(L"[a]" + e + L"x=1" + e + L"y=2" + e + e + L"[b]" + e + L"z=3");
    EXPECT_EQ(ini.Find(L"a", L"x"), L"1");
    EXPECT_EQ(ini.Find(L"a", L"y"), L"2");
    EXPECT_EQ(ini.Find(L"b", L"z"), L"3");
  }
  // Mixed in one file, and a carriage return never ends up in a value.
  const IniReader mixed(L"[a]\rx=1\r\ny=2\nz=3\r");
  EXPECT_EQ(mixed.Find(L"a", L"x"), L"1");
  EXPECT_EQ(mixed.Find(L"a", L"y"), L"2");
  EXPECT_EQ(mixed.Find(L"a", L"z"), L"3");
}

TEST(IniReader, EmptyTextHasNothing) {
  EXPECT_EQ(IniReader(L"").Find(L"custom", L"x"), std::nullopt);
  EXPECT_EQ(IniReader().Find(L"custom", L"x"), std::nullopt);
}

TEST(IniReader, VeryLongLinesAreReadWhole) {
  const std::wstring value(1 << 20, L'x');
  const IniReader ini(L"[s]\nk=" + value + L"\n" + std::wstring(1 << 20, L'[') + L"\nafter=1");
  EXPECT_EQ(ini.Find(L"s", L"k"), value);
  EXPECT_EQ(ini.Find(L"s", L"after"), L"1");
}

TEST(IniReader, BinaryGarbageDoesNotUpsetTheReader) {
  // Characters biased towards the ones the reader reacts to, including NUL.
  const wchar_t alphabet[] = {L'[', L']', L'=', L';',  L'"', L'\'', L'\r',
                              L'\n', L' ', L'\t', L'\0', L'a', 0xD800, 0xFFFF};
  std::mt19937 random(20240611);
  std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 1);
  for (int round = 0; round < 20; ++round) {
    std::wstring text(50000, L'\0');
    for (wchar_t& c : text) c = alphabet[pick(random)];
    const IniReader ini(text);
    ini.Find(L"a", L"a");  // must simply return
  }
  // A NUL is an ordinary character: it neither ends the text nor a value.
  using namespace std::string_literals;
  const IniReader withNul(L"[s]\0\nk=v\0w\nafter=1"s);
  EXPECT_EQ(withNul.Find(L"s", L"k"), L"v\0w"s);
  EXPECT_EQ(withNul.Find(L"s", L"after"), L"1");
}

}  // namespace
}  // namespace orv
