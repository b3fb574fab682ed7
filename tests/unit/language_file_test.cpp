/*
 * Exercises the way from a language file's raw bytes to a lookup by section and key. Load starts
 * from a path and FromBytes from bytes in memory, which lets the damage tests run without a disk
 * file. Both give an object that can be queried whatever the input was: Read then answers with the
 * caller's default and Find with nullopt.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <random>
#include <string>

#include "i18n/language_file.h"
#include "support/encoded_text.h"
#include "support/temp_folder.h"

namespace orv::i18n {
namespace {

using test::TextFileForm;

// The Chinese characters are needed for detection: plain ASCII has the same bytes in GBK and
// UTF-8, so nothing would tell the two forms apart.
const wchar_t kChineseFixture[] = L"; 注释\r\n[custom]\r\nPslnewversion=最新版本为：\r\n";

TEST(LanguageFile, DetectsTheEncodingFromTheBytes) {
  ASSERT_EQ(::GetACP(), 936u) << "GBK files are read in the ANSI code page (run under LC_ALL=zh_CN.UTF-8)";
  struct Case {
    TextFileForm form;
    FileEncoding expected;
  };
  const Case cases[] = {
      {TextFileForm::kUtf16LeBom, FileEncoding::kUtf16}, {TextFileForm::kUtf16BeBom, FileEncoding::kUtf16},
      {TextFileForm::kUtf8Bom, FileEncoding::kUtf8},     {TextFileForm::kUtf8, FileEncoding::kUtf8},
      {TextFileForm::kGbk, FileEncoding::kAnsi},  // not valid UTF-8, so the ANSI code page
  };
  test::TempFolder folder;
  for (const Case& c : cases) {
    const std::wstring path = folder / L"语言.ini";
    ASSERT_TRUE(test::WriteFileBytes(path, test::EncodeTextFile(kChineseFixture, c.form)));
    const LanguageFile file = LanguageFile::Load(path);
    EXPECT_EQ(file.Encoding(), c.expected) << TextFileFormName(c.form);
    EXPECT_EQ(file.Read(L"custom", L"Pslnewversion", L"default"), L"最新版本为：") << TextFileFormName(c.form);
  }
}

TEST(LanguageFile, DamagedBytesStillGiveTheReadableKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    FileEncoding expected;
  };
  // The UTF-16 texts hold zero bytes, so std::string needs their length or it would stop at the
  // first one. 35 is the 2-byte mark, 16 characters of 2 bytes and one stray byte; 36 ends in 00
  // D8 instead, the lone high surrogate 0xD800.
  const Case cases[] = {
      // 0xFF and a lone lead byte are invalid in GBK as well as in UTF-8.
      {"invalid in UTF-8 and GBK", "[custom]\r\nkey=ok\r\nbad=\xFF\xFE\x81", FileEncoding::kAnsi},
      {"UTF-8 mark with a broken sequence", "\xEF\xBB\xBF[custom]\r\nkey=ok\r\nbad=\xE4\xB8\r\n", FileEncoding::kUtf8},
      {"UTF-16 with an odd last byte", std::string("\xFF\xFE[\0c\0u\0s\0t\0o\0m\0]\0\n\0k\0e\0y\0=\0o\0k\0\n\0x", 35),
       FileEncoding::kUtf16},
      {"UTF-16 with an unpaired surrogate",
       std::string("\xFF\xFE[\0c\0u\0s\0t\0o\0m\0]\0\n\0k\0e\0y\0=\0o\0k\0\n\0\x00\xD8", 36), FileEncoding::kUtf16},
  };
  for (const Case& c : cases) {
    const LanguageFile file = LanguageFile::FromBytes(c.bytes);
    EXPECT_EQ(file.Encoding(), c.expected) << c.name;
    EXPECT_EQ(file.Read(L"custom", L"key", L"default"), L"ok") << c.name;
  }
}

TEST(LanguageFile, UnreadableInputGivesDefaults) {
  test::TempFolder folder;
  ASSERT_TRUE(test::WriteFileBytes(folder / L"empty.ini", ""));
  ASSERT_TRUE(test::CreateFolders(folder / L"folder.ini"));
  const std::wstring paths[] = {
      folder / L"missing.ini",
      folder / L"no such folder\\missing.ini",
      folder / L"empty.ini",
      folder / L"folder.ini",  // a folder where the file should be
      L"",
  };
  // Find shows that the key is really absent, which Read alone could not tell from a value equal
  // to the default.
  for (const std::wstring& path : paths) {
    const LanguageFile file = LanguageFile::Load(path);
    EXPECT_EQ(file.Find(L"custom", L"Pslnewversion"), std::nullopt) << path;
    EXPECT_EQ(file.Read(L"custom", L"Pslnewversion", L"default"), L"default") << path;
  }
}

TEST(LanguageFile, GarbageAndHugeLinesNeverCrash) {
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string garbage(256 * 1024, '\0');
  for (char& c : garbage) c = static_cast<char>(byte(random));
  // Each mark steers the same noise into another decoder; with the empty prefix the encoding is
  // detected from the noise itself.
  const std::string prefixes[] = {"", "\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF"};
  for (const std::string& prefix : prefixes) {
    const LanguageFile file = LanguageFile::FromBytes(prefix + garbage);
    EXPECT_EQ(file.Read(L"custom", L"Pslnewversion", L"default"), L"default");
  }

  // One line of a megabyte: as a value it is cut, as noise it is passed over.
  const std::string line(1 << 20, 'x');
  const LanguageFile longValue = LanguageFile::FromBytes("[custom]\r\nPslnewversion=" + line + "\r\nnext=1");
  EXPECT_EQ(longValue.Read(L"custom", L"Pslnewversion", L"").size(), 2047u);
  // The rest of the cut line has to be skipped up to its line end, or the key after it would be
  // lost.
  EXPECT_EQ(longValue.Read(L"custom", L"next", L""), L"1");
  const LanguageFile noise = LanguageFile::FromBytes(line);
  EXPECT_EQ(noise.Read(L"custom", L"Pslnewversion", L"default"), L"default");
}

}  // namespace
}  // namespace orv::i18n
