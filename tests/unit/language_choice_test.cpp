#include <gtest/gtest.h>

#include <optional>

#include "client/language_choice.h"
#include "support/encoded_text.h"
#include "support/temp_folder.h"

namespace orv::client {
namespace {

using test::TextFileForm;

TEST(LanguageChoice, ReadLanguageNameFromOrvIni) {
  struct Case {
    const char* name;
    std::optional<std::wstring> orvIni;  // nullopt: no file at all
    TextFileForm form;
    std::wstring expected;
  };
  const Case cases[] = {
      {"no Orv.ini", std::nullopt, TextFileForm::kUtf8, L"chinese.ini"},
      {"no language section", L"[other]\r\nname=english.ini\r\n", TextFileForm::kUtf8, L"chinese.ini"},
      {"no name key", L"[language]\r\nlang=english.ini\r\n", TextFileForm::kUtf8, L"chinese.ini"},
      {"empty name", L"[language]\r\nname=\r\n", TextFileForm::kUtf8, L""},
      {"capitalised names", L"[LANGUAGE]\r\nNAME=english.ini\r\n", TextFileForm::kUtf8, L"english.ini"},
      {"blanks around the value", L"[language]\r\nname = \tenglish.ini \r\n", TextFileForm::kUtf8,
       L"english.ini"},
      {"Chinese name in GBK", L"[language]\r\nname=简体中文.ini\r\n", TextFileForm::kGbk, L"简体中文.ini"},
      {"Chinese name in UTF-16", L"[language]\r\nname=简体中文.ini\r\n", TextFileForm::kUtf16LeBom, L"简体中文.ini"},
  };
  for (const Case& c : cases) {
    test::TempFolder install;
    // The reader is given the updater's folder, while the file is written to OrvData beside it, so
    // the lookup has to start one level up.
    const std::wstring appDir = install / L"Orv_Update\\";
    ASSERT_TRUE(test::CreateFolders(appDir));
    if (c.orvIni) {
      ASSERT_TRUE(test::WriteFileBytes(install / L"OrvData\\Orv.ini", test::EncodeTextFile(*c.orvIni, c.form)));
    }
    EXPECT_EQ(ReadLanguageName(appDir), c.expected) << c.name;
  }
}

TEST(LanguageChoice, BlankNameChoosesChsIni) {
  struct Case {
    std::wstring readName;
    std::wstring expected;
  };
  // Blank covers control characters such as 0x01 and 0x1F as well as spaces and tabs.
  const Case cases[] = {
      {L"", L"CHS.ini"},
      {L" \t", L"CHS.ini"},
      {L"\x01\x1F", L"CHS.ini"},
      {L"chinese.ini", L"chinese.ini"},
      {L" english.ini", L" english.ini"},  // a name that is not blank is used as read
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseLanguageFile(c.readName), c.expected) << c.readName;
}

// Only a file of the language folder: anything else falls back to the default.
TEST(LanguageChoice, OnlyAPlainFileNameIsTaken) {
  const wchar_t* const refused[] = {
      L"..\\..\\OrvData\\evil.ini", L"../evil.ini", L"sub\\english.ini", L"\\evil.ini", L"C:\\evil.ini",
      L"C:evil.ini", L"\\\\server\\share\\evil.ini", L"..", L".", L"english.ini.", L"english.ini:x",
      L"NUL", L"con.ini", L"COM1.ini", L"*.ini",
  };
  for (const wchar_t* name : refused) EXPECT_EQ(ChooseLanguageFile(name), L"chinese.ini") << std::wstring_view(name).size();
  for (const wchar_t* name : {L"english.ini", L"简体中文.ini", L"chinese", L"a..b.ini"}) {
    EXPECT_EQ(ChooseLanguageFile(name), name);
  }
}

}  // namespace
}  // namespace orv::client
