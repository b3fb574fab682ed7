/*
 * Checks that CapValueLength cuts a value to at most 2047 units of its file's encoding, bytes for
 * ANSI and UTF-8 and 16-bit units for UTF-16, without splitting a character. The first test calls
 * it directly with values around the limit. The second goes through LanguageFile, from encoded
 * bytes to Read, to show that the encoding found in the file is the one used for the cut.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "i18n/language_file.h"
#include "i18n/value_length_cap.h"
#include "support/encoded_text.h"

namespace orv::i18n {
namespace {

std::wstring Repeat(std::wstring_view piece, size_t times) {
  std::wstring out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const std::wstring kA = L"a";
const std::wstring kHan = L"中";              // UTF-8: 3 bytes, GBK: 2 bytes, UTF-16: 1 unit
const std::wstring kAccent = L"é";            // UTF-8: 2 bytes
const std::wstring kEmoji = L"\U0001F600";    // UTF-8: 4 bytes, UTF-16: a surrogate pair

TEST(ValueLengthCap, CutsAtTheLastWholeCharacterWithin2047) {
  ASSERT_EQ(::GetACP(), 936u) << "the ANSI cases assume code page 936 (run under LC_ALL=zh_CN.UTF-8)";
  struct Case {
    const char* name;
    FileEncoding encoding;
    std::wstring value;
    std::wstring expected;
  };
  // Most rows place a character across the limit. In GBK 1023 Han characters take 2046 bytes and
  // one more would reach 2048; in UTF-8 682 take 2046 and the next would reach 2049. After 2044
  // letters the four-byte emoji would end at 2048 and is dropped whole, while after 2043 it ends
  // at 2047 and stays. In the last row the lone surrogate is the 2047th unit and is kept, as no
  // pair is split there.
  const Case cases[] = {
      {"short value", FileEncoding::kAnsi, L"短", L"短"},
      {"ANSI exactly 2047 bytes", FileEncoding::kAnsi, Repeat(kA, 2047), Repeat(kA, 2047)},
      {"ANSI one byte over", FileEncoding::kAnsi, Repeat(kA, 2048), Repeat(kA, 2047)},
      {"ANSI double-byte fits", FileEncoding::kAnsi, Repeat(kHan, 1023) + kA, Repeat(kHan, 1023) + kA},
      {"ANSI double-byte not split", FileEncoding::kAnsi, Repeat(kA, 2046) + kHan, Repeat(kA, 2046)},
      {"ANSI double-byte run", FileEncoding::kAnsi, Repeat(kHan, 1500), Repeat(kHan, 1023)},
      {"UTF-8 exactly 2047 bytes", FileEncoding::kUtf8, Repeat(kA, 2044) + kHan, Repeat(kA, 2044) + kHan},
      {"UTF-8 three-byte not split", FileEncoding::kUtf8, Repeat(kA, 2045) + kHan, Repeat(kA, 2045)},
      {"UTF-8 two-byte not split", FileEncoding::kUtf8, Repeat(kA, 2046) + kAccent, Repeat(kA, 2046)},
      {"UTF-8 four-byte not split", FileEncoding::kUtf8, Repeat(kA, 2044) + kEmoji, Repeat(kA, 2044)},
      {"UTF-8 four-byte fits", FileEncoding::kUtf8, Repeat(kA, 2043) + kEmoji, Repeat(kA, 2043) + kEmoji},
      {"UTF-8 three-byte run", FileEncoding::kUtf8, Repeat(kHan, 1500), Repeat(kHan, 682)},
      {"UTF-16 exactly 2047 units", FileEncoding::kUtf16, Repeat(kHan, 2047), Repeat(kHan, 2047)},
      {"UTF-16 one unit over", FileEncoding::kUtf16, Repeat(kHan, 2048), Repeat(kHan, 2047)},
      {"UTF-16 pair not split", FileEncoding::kUtf16, Repeat(kA, 2046) + kEmoji, Repeat(kA, 2046)},
      {"UTF-16 pair fits", FileEncoding::kUtf16, Repeat(kA, 2045) + kEmoji, Repeat(kA, 2045) + kEmoji},
      {"UTF-16 lone surrogate counts as one unit", FileEncoding::kUtf16, Repeat(kA, 2046) + L"\xD800" + kA,
       Repeat(kA, 2046) + L"\xD800"},
  };
  for (const Case& c : cases) {
    const std::wstring cut = CapValueLength(c.value, c.encoding);
    // Comparing sizes first gives a short message with both lengths; the EXPECT_TRUE below avoids
    // printing texts of some 2000 characters.
    EXPECT_EQ(cut.size(), c.expected.size()) << c.name;
    EXPECT_TRUE(cut == c.expected) << c.name;
  }
}

// The same long value in files of each encoding: the cut follows the file's
// own encoding, so the reader must carry it from the bytes to the value.
TEST(ValueLengthCap, LanguageFileCutsInItsOwnEncoding) {
  ASSERT_EQ(::GetACP(), 936u) << "GBK files are read in the ANSI code page";
  using test::TextFileForm;
  const std::wstring value = Repeat(kHan, 1500);
  struct Case {
    TextFileForm form;
    size_t expectedCharacters;
  };
  const Case cases[] = {
      {TextFileForm::kGbk, 1023},       // 2046 bytes
      {TextFileForm::kUtf8, 682},       // 2046 bytes
      {TextFileForm::kUtf8Bom, 682},
      {TextFileForm::kUtf16LeBom, 1500},  // 1500 units, under the cap
      {TextFileForm::kUtf16BeBom, 1500},
  };
  for (const Case& c : cases) {
    const LanguageFile file =
        LanguageFile::FromBytes(test::EncodeTextFile(L"[custom]\r\nlong=" + value + L"\r\nafter=ok\r\n", c.form));
    // The fallback is empty, so a key that was not read fails on its length.
    EXPECT_EQ(file.Read(L"custom", L"long", L""), Repeat(kHan, c.expectedCharacters)) << TextFileFormName(c.form);
    // The key after the long line must still be read in full: the cap shortens the value, not the
    // rest of the file.
    EXPECT_EQ(file.Read(L"custom", L"after", L""), L"ok") << TextFileFormName(c.form);
  }
}

}  // namespace
}  // namespace orv::i18n
