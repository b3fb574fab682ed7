/*
 * Checks the shipped chinese.ini and english.ini against the texts and keys the code expects. The
 * tests locate the files through the running program's own folder, load each as a LanguageFile and
 * compare what Find, Read and LoadMessageCatalogue give. The Chinese file must equal the built-in
 * texts, while the English one must fill the same keys with ASCII text. A changed window caption
 * therefore has to change both in kUpdateMainTexts and in chinese.ini.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cwctype>
#include <string>

#include "i18n/language_file.h"
#include "i18n/message_catalogue.h"
#include "support/temp_folder.h"

namespace orv::i18n {
namespace {

// The build copies language\ next to the programs, as an installation has it.
std::wstring ShippedLanguageFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"language\\";
}

struct FormText {
  const wchar_t* key;
  const wchar_t* chinese;
};

// The update window's keys with the Simplified Chinese texts it is designed with.
const FormText kUpdateMainTexts[] = {
    {L"Form_caption", L"沃柯Orv升级"},
    {L"rzlbltitle.caption", L"沃柯Orv升级"},
    {L"Rzsbtnclose.caption", L""},
    {L"Rzsbtnclose.hint", L"关闭"},
    {L"lbldownload.caption", L"正在下载："},
    {L"lblfilename.caption", L""},
    {L"MemStatus.label", L"升级状态"},
    {L"btnstart.caption", L"更新"},
    {L"btnstart.hint", L"更新版本不同的文件"},
    {L"btnstop.caption", L"停止"},
    {L"btnstop.hint", L"停止升级"},
    {L"btnstartall.caption", L"全部更新"},
    {L"btnstartall.hint", L"更新全部文件"},
};

// Uses EXPECT_TRUE because gtest's ASSERT macros cannot be used in a function that returns a
// value; after a missing file the load still runs and the caller's checks go on.
LanguageFile LoadShipped(const wchar_t* name) {
  const std::wstring path = ShippedLanguageFolder() + name;
  EXPECT_TRUE(test::FileExists(path)) << path;
  return LanguageFile::Load(path);
}

// Asks Find for presence instead of comparing values, since some captions are empty by design and
// would look like a missing key.
void ExpectEveryKeyPresent(const LanguageFile& file, const char* name) {
  EXPECT_TRUE(file.Find(kMessageSection, kApplicationTitleKey)) << name;
  for (const MessageKey& entry : MessageKeys()) {
    EXPECT_TRUE(file.Find(kMessageSection, entry.key)) << name << ": " << std::wstring(entry.key);
  }
  for (const FormText& text : kUpdateMainTexts) {
    EXPECT_TRUE(file.Find(L"UpdateMain", text.key)) << name << ": " << text.key;
  }
}

TEST(ShippedLanguageFiles, ChineseHoldsTheBuiltInTextsInGbk) {
  ASSERT_EQ(::GetACP(), 936u) << "chinese.ini is GBK, read in the ANSI code page";
  const LanguageFile file = LoadShipped(L"chinese.ini");
  EXPECT_EQ(file.Encoding(), FileEncoding::kAnsi);
  ExpectEveryKeyPresent(file, "chinese.ini");

  EXPECT_EQ(ReadApplicationTitle(file, L""), kDefaultApplicationTitle);
  const MessageCatalogue loaded = LoadMessageCatalogue(file);
  // A default-constructed catalogue holds the built-in texts. Walking MessageKeys by member
  // pointer means a message added to that table is compared here without further change.
  const MessageCatalogue defaults;
  for (const MessageKey& entry : MessageKeys()) {
    EXPECT_EQ(loaded.*entry.member, defaults.*entry.member) << std::wstring(entry.key);
  }
  for (const FormText& text : kUpdateMainTexts) {
    // The fallback differs from each expected text, so an absent key cannot pass for an empty
    // caption.
    EXPECT_EQ(file.Read(L"UpdateMain", text.key, L"missing"), text.chinese) << text.key;
  }
}

TEST(ShippedLanguageFiles, EnglishIsUtf8AndFullyTranslated) {
  const LanguageFile file = LoadShipped(L"english.ini");
  EXPECT_EQ(file.Encoding(), FileEncoding::kUtf8);
  ExpectEveryKeyPresent(file, "english.ini");

  auto expectEnglish = [](const std::wstring& value, std::wstring_view key) {
    for (wchar_t c : value) {
      if (c >= 0x80) {
        ADD_FAILURE() << "untranslated text at " << std::wstring(key);
        return;
      }
    }
  };
  expectEnglish(ReadApplicationTitle(file, L""), kApplicationTitleKey);
  const MessageCatalogue loaded = LoadMessageCatalogue(file);
  for (const MessageKey& entry : MessageKeys()) {
    EXPECT_FALSE((loaded.*entry.member).empty()) << std::wstring(entry.key);
    expectEnglish(loaded.*entry.member, entry.key);
  }
  EXPECT_EQ(ValueLine(loaded, loaded.Pslnewversion, L"2.0"), L"Latest version: 2.0.");
  EXPECT_EQ(ManifestFailureLine(loaded, L""), L"Could not reach the update server. Please check the network!");
  for (const FormText& text : kUpdateMainTexts) {
    const std::wstring value = file.Read(L"UpdateMain", text.key, L"");
    // English may be blank only where the Chinese text is blank: Rzsbtnclose.caption stays empty,
    // btnstop.caption must not.
    EXPECT_EQ(value.empty(), std::wstring_view(text.chinese).empty()) << text.key;
    expectEnglish(value, text.key);
  }
}

// The letter after a single "&" (a doubled one is a literal "&"); 0 when none.
wchar_t AccessKey(std::wstring_view caption) {
  // Stopping one short keeps caption[i + 1] in range and ignores a trailing "&". A doubled one is
  // skipped as a pair, so "a&&b&c" gives 'C'.
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != L'&') continue;
    if (caption[i + 1] != L'&') return static_cast<wchar_t>(::towupper(caption[i + 1]));
    ++i;
  }
  return 0;
}

TEST(ShippedLanguageFiles, EnglishButtonsHaveDistinctAccessKeysAndChineseNone) {
  const LanguageFile english = LoadShipped(L"english.ini");
  const LanguageFile chinese = LoadShipped(L"chinese.ini");
  std::wstring keys;
  for (const wchar_t* button : {L"btnstart", L"btnstop", L"btnstartall"}) {
    const std::wstring key = std::wstring(button) + L".caption";
    const wchar_t letter = AccessKey(english.Read(L"UpdateMain", key, L""));
    EXPECT_NE(letter, 0) << key;
    EXPECT_EQ(keys.find(letter), std::wstring::npos) << key << " repeats an access key";
    keys += letter;
    EXPECT_EQ(chinese.Read(L"UpdateMain", key, L"").find(L'&'), std::wstring::npos) << key;
  }
  EXPECT_EQ(english.Read(L"UpdateMain", L"btnstart.caption", L""), L"&Update");
  EXPECT_EQ(english.Read(L"UpdateMain", L"btnstartall.caption", L""), L"Update &all");
}

}  // namespace
}  // namespace orv::i18n
