/*
 * Pins down how Trim and SameValue treat blanks, control characters and letter case, using fixed
 * texts.
 */
#include <gtest/gtest.h>

#include "base/text_rules.h"

namespace orv {
namespace {

TEST(TextRules, TrimRemovesControlCharactersAndBlanksOnly) {
  // The literal is split after \x01 because a hex escape takes in the hex digits that follow;
  // unsplit, the "2" of "2.1" would join it.
  EXPECT_EQ(Trim(std::wstring_view(L" \t\r\n\x01" L"2.1 \x1F")), L"2.1");
  EXPECT_EQ(Trim(std::wstring_view(L"\x21 a \x21")), L"\x21 a \x21");  // '!' is code 33
  EXPECT_EQ(Trim(std::wstring_view(L"\u3000x\u3000")), L"\u3000x\u3000");  // ideographic space stays
  EXPECT_EQ(Trim(std::string_view("  ")), "");
}

TEST(TextRules, SameValueFoldsOnlyAsciiLetters) {
  struct Case { const wchar_t* a; const wchar_t* b; bool same; };
  // Blanks around a value are ignored, but a closing backslash counts.
  const Case cases[] = {
      {L"2.0b", L"2.0B", true},   {L"1.10", L"1.1", false},      {L" Sub\\ ", L"sub\\", true},
      {L"sub", L"sub\\", false},  {L"\u00E9", L"\u00C9", false},  {L"", L"  ", true},
      {L"Orv_Update.exe", L"ORV_UPDATE.EXE", true},
  };
  for (const Case& c : cases) EXPECT_EQ(SameValue(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace orv
