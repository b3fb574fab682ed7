/*
 * Tests reading one setting from the client's XML preferences. Each case writes a document to a
 * temporary folder and asks for one element below orv and prefs; the answer is the trimmed text of
 * its value attribute. Whatever goes wrong, from a missing file to broken XML, the answer is an
 * empty string.
 */
#include <gtest/gtest.h>

#include "client/prefs_reader.h"
#include "support/temp_folder.h"

namespace orv::client {
namespace {

using test::TempFolder;
using test::WriteFileBytes;

TEST(PrefsReader, ReadsTheValueAttributeOfTheFirstMatch) {
  TempFolder folder;
  const std::wstring path = folder / L"Orv.xml";
  struct Case {
    const char* document;
    const wchar_t* element;
    const wchar_t* expected;
  };
  // Names match by exact case, and text inside the element is not read. Only the first prefs is
  // searched: if it lacks the element, a second one is not tried.
  const Case cases[] = {
      {"<orv><prefs><updateport value=' 0081 '/></prefs></orv>", L"updateport", L"0081"},
      {"<?xml version='1.0'?><!-- c --><orv><x/><prefs><a value='1'/><a value='2'/></prefs></orv>", L"a", L"1"},
      {"<orv><prefs><Update_Address>True</Update_Address></prefs></orv>", L"Update_Address", L""},
      {"<orv><prefs><Update_Address Value='True' value2='x'/></prefs></orv>", L"Update_Address", L""},
      {"<orv><prefs><update_address value='True'/></prefs></orv>", L"Update_Address", L""},
      {"<ORV><prefs><a value='1'/></prefs></ORV>", L"a", L""},
      {"<orv><prefs><b value='1'/></prefs><prefs><a value='2'/></prefs></orv>", L"a", L""},
      {"<orv><other><prefs><a value='1'/></prefs></other></orv>", L"a", L""},
      {"<orv><prefs><a value='1'/></prefs>", L"a", L""},
      {"not xml at all", L"a", L""},
      {"", L"a", L""},
      {"<?xml version='1.0' encoding='gb2312'?><orv><prefs><last_Profile value='\xD3\xC3\xBB\xA7@h'/></prefs></orv>",
       L"last_Profile", L"用户@h"},
  };
  // The same path is written again for each case, so every document replaces the one before.
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileBytes(path, c.document));
    EXPECT_EQ(ReadPrefsValue(path, c.element), c.expected) << c.document;
  }
  EXPECT_EQ(ReadPrefsValue(folder / L"missing.xml", L"a"), L"");
}

}  // namespace
}  // namespace orv::client
