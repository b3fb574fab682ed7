/*
 * Tests how the program's messages are filled from the [custom] section of a language file and how
 * finished lines are built from them. MessageKeys() pairs each key with a pointer to the catalogue
 * member it fills, so the tests can loop over the table instead of naming members. A key missing
 * from the file leaves the built-in text standing, while a key that is present but empty clears
 * it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/text_rules.h"
#include "i18n/message_catalogue.h"
#include "support/encoded_text.h"
#include "support/temp_folder.h"

namespace orv::i18n {
namespace {

std::string Utf8File(const std::wstring& text) { return test::EncodeTextFile(text, test::TextFileForm::kUtf8); }

TEST(MessageCatalogue, WithoutALanguageFileEveryMessageKeepsItsDefault) {
  test::TempFolder folder;
  // The temporary folder is empty, so this path does not exist and the load yields a file without
  // keys.
  const LanguageFile missing = LanguageFile::Load(folder / L"language\\chinese.ini");
  const MessageCatalogue loaded = LoadMessageCatalogue(missing);
  const MessageCatalogue defaults;
  for (const MessageKey& entry : MessageKeys()) {
    EXPECT_FALSE((defaults.*entry.member).empty()) << std::wstring(entry.key);
    EXPECT_EQ(loaded.*entry.member, defaults.*entry.member) << std::wstring(entry.key);
  }
  EXPECT_EQ(ReadApplicationTitle(missing, kDefaultApplicationTitle), L"沃柯Orv升级");
}

TEST(MessageCatalogue, KeyTableCoversEveryMessageOnce) {
  std::set<std::wstring> folded;
  const auto keys = MessageKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    // Keys are compared in capitals because lookup ignores case: two keys that differ only in case
    // would read the same value.
    EXPECT_TRUE(folded.insert(AsciiUpper(keys[i].key)).second) << std::wstring(keys[i].key);
    // Pointers to members can be compared for equality but have no order, so they cannot go into a
    // std::set and are checked pair by pair.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(keys[i].member, keys[j].member) << std::wstring(keys[i].key);
  }
  // Works only while the catalogue consists of nothing but std::wstring members. A member added
  // without a key makes the struct larger than the table accounts for; together with the distinct
  // members above, equality means one key for each.
  EXPECT_EQ(keys.size() * sizeof(std::wstring), sizeof(MessageCatalogue)) << "a member has no key";
}

// Each key set to its own name, in capitals: every member must receive the text
// of its own key, found whatever the letter case.
TEST(MessageCatalogue, EachKeyFillsItsOwnMember) {
  std::wstring text = L"[CUSTOM]\r\n";
  for (const MessageKey& entry : MessageKeys()) {
    text += AsciiUpper(entry.key) + L"=" + std::wstring(entry.key) + L"\r\n";
  }
  const MessageCatalogue loaded = LoadMessageCatalogue(LanguageFile::FromBytes(Utf8File(text)));
  for (const MessageKey& entry : MessageKeys()) EXPECT_EQ(loaded.*entry.member, entry.key);
}

TEST(MessageCatalogue, ValuesFollowTheReadingRules) {
  // Blanks around a value are trimmed and then one pair of quotes is removed, so a text that must
  // end in a blank is written in quotes, as Pslcurrentversion is. A key in another section does
  // not count.
  const LanguageFile file = LanguageFile::FromBytes(Utf8File(
      L"[custom]\r\n"
      L"Pslnewversion=\r\n"
      L"Pslcurrentversion=  \"Current version: \"  \r\n"
      L"Pslinformation = \tInformation \t\r\n"
      L"[other]\r\n"
      L"Psldownloading=not in custom\r\n"));
  const MessageCatalogue loaded = LoadMessageCatalogue(file);
  const MessageCatalogue defaults;
  EXPECT_EQ(loaded.Pslnewversion, L"");  // present and empty: no default
  EXPECT_EQ(loaded.Pslcurrentversion, L"Current version: ");
  EXPECT_EQ(loaded.Pslinformation, L"Information");
  EXPECT_EQ(loaded.Psldownloading, defaults.Psldownloading);
  EXPECT_EQ(loaded.Pslupdatestop, defaults.Pslupdatestop);
}

TEST(MessageCatalogue, ApplicationTitle) {
  struct Case {
    const wchar_t* file;
    const wchar_t* expected;
  };
  // The caller's title survives only if the key is absent from [custom]; an empty value replaces
  // it.
  const Case cases[] = {
      {L"", L"current"},
      {L"[custom]\r\nPslinformation=x\r\n", L"current"},
      {L"[custom]\r\napplication_title=Orv Update\r\n", L"Orv Update"},
      {L"[custom]\r\nApplication_Title=\r\n", L""},
      {L"[UpdateMain]\r\nApplication_Title=wrong section\r\n", L"current"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadApplicationTitle(LanguageFile::FromBytes(Utf8File(c.file)), L"current"), c.expected) << c.file;
  }
}

TEST(MessageCatalogue, ManifestFailureLineHoldsTheUrlAsItIs) {
  struct Case {
    const wchar_t* text;  // nullptr: the built-in text
    const wchar_t* noUrlText;
    const wchar_t* url;
    const wchar_t* line;
  };
  // Only the first %s of the text is replaced, and the inserted URL is not searched again, so this
  // is no printf format: a second %s stays in the line, and so does a %n that came with the URL. A
  // blank URL selects the other message, even where the language file has changed the first one.
  const Case cases[] = {
      {nullptr, nullptr, L"http://h:81/OrvFGUpdate/Version.xml",
       L"下载http://h:81/OrvFGUpdate/Version.xml文件失败，请检查网络！"},
      {nullptr, nullptr, L"http://h/%s%n%d", L"下载http://h/%s%n%d文件失败，请检查网络！"},
      {L"Could not download %s (%s).", nullptr, L"u", L"Could not download u (%s)."},
      {L"No address here.", nullptr, L"u", L"No address here."},
      // No URL (the profile's server did not answer): a text of its own, whose
      // built-in form is the Chinese line as it always read.
      {nullptr, nullptr, L"", L"下载文件失败，请检查网络！"},
      {nullptr, nullptr, L" \t", L"下载文件失败，请检查网络！"},
      {L"Could not download %s.", nullptr, L"", L"下载文件失败，请检查网络！"},
      {L"Could not download %s.", L"The update server did not answer.", L"", L"The update server did not answer."},
      {L"Could not download %s.", L"", L"", L""},
  };
  for (const Case& c : cases) {
    // A new catalogue for each case keeps the texts set for one case out of the next.
    MessageCatalogue messages;
    if (c.text) messages.Psldownloadmanifestfail = c.text;
    if (c.noUrlText) messages.Psldownloadmanifestnourl = c.noUrlText;
    EXPECT_EQ(ManifestFailureLine(messages, c.url), c.line) << c.url;
  }
}

TEST(MessageCatalogue, ValueLinesEndWithTheLanguagesEndMark) {
  MessageCatalogue messages;
  EXPECT_EQ(ValueLine(messages, messages.Pslnewversion, L"2.0"), L"最新版本为：2.0！") << "the built-in mark";
  // An empty value still gets the mark, directly after the label.
  EXPECT_EQ(ValueLine(messages, messages.Psldownloading, L""), L"正在下载！");
  messages.Pslendmark = L".";
  EXPECT_EQ(ValueLine(messages, L"Latest version: ", L"2.0"), L"Latest version: 2.0.");
  messages.Pslendmark.clear();
  EXPECT_EQ(ValueLine(messages, L"Downloading ", L"a.dll"), L"Downloading a.dll");

  const MessageCatalogue loaded =
      LoadMessageCatalogue(LanguageFile::FromBytes(Utf8File(L"[custom]\r\nPSLENDMARK=\r\n")));
  EXPECT_EQ(loaded.Pslendmark, L"") << "a language may end its lines with no mark";
}

}  // namespace
}  // namespace orv::i18n
