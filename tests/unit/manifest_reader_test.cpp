/*
 * Tests the helpers that walk a parsed manifest, from the document's top level to RootNode, to the
 * entries of Struct and to the ten values of one entry. Each test parses a small literal and
 * passes the resulting nodes to the helpers. Throughout, a missing element counts as empty text,
 * while an element whose content is more than text or CDATA is unreadable and gives nullopt.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/xml_reader.h"
#include "manifest/manifest_reader.h"
#include "win/unicode.h"

namespace orv::manifest {
namespace {

// Uses EXPECT_TRUE because the fatal ASSERT macros work only in functions that return void. A
// failed parse is therefore reported with its input, but the caller still gets the result.
xml::ParseResult Parse(std::string_view bytes) {
  xml::ParseResult result = xml::ParseDocument(bytes, win::SystemCodePageDecoder());
  EXPECT_TRUE(result.Ok()) << bytes;
  return result;
}

TEST(ManifestReader, FindsTheFirstChildOfTheExactName) {
  const xml::ParseResult result = Parse(
      "<!--x--><RootNode><mainVersion>wrong case</mainVersion><!--c--><mainversion>1</mainversion>"
      "<mainversion>2</mainversion></RootNode>");
  // Top() is the level above the root element, so RootNode is searched for among its children,
  // past the leading comment. Root(), used in the tests below, is the root element itself.
  const std::optional<xml::Node> root = FindChild(result.Value().Top(), kRootNode);
  ASSERT_TRUE(root.has_value());
  const std::optional<xml::Node> mainVersion = FindChild(*root, kMainVersion);
  ASSERT_TRUE(mainVersion.has_value());
  // The result is 1: mainVersion differs in case and is passed over, and the second mainversion
  // comes too late.
  EXPECT_EQ(ElementText(*mainVersion), std::optional<std::wstring>(L"1"));
  EXPECT_FALSE(FindChild(*root, kStruct).has_value());
  EXPECT_FALSE(FindChild(result.Value().Top(), L"rootnode").has_value());
}

TEST(ManifestReader, ElementTextIsItsTextOrCdataOnly) {
  struct Case {
    const char* element;
    std::optional<std::wstring> text;
  };
  // Text and CDATA pieces are joined, so a, b and c give abc. Any other child makes the element
  // unreadable, even a comment between two pieces of text. The parser turns a CR LF pair into one
  // line feed, as XML requires, hence the single \n in the third case.
  const Case cases[] = {
      {"<v/>", L""},
      {"<v></v>", L""},
      {"<v> 1.0\r\n</v>", L" 1.0\n"},  // untrimmed here: mainversion is shown as sent
      {"<v><![CDATA[ <b> ]]></v>", L" <b> "},
      {"<v>a<![CDATA[b]]>c</v>", L"abc"},
      {"<v>&lt;1&gt;</v>", L"<1>"},
      {"<v><b/></v>", std::nullopt},
      {"<v> <b>1</b> </v>", std::nullopt},
      {"<v><!--c--></v>", std::nullopt},
      {"<v>1<!--c-->2</v>", std::nullopt},
      {"<v><?p?>1</v>", std::nullopt},
  };
  for (const Case& c : cases) {
    const xml::ParseResult result = Parse(c.element);
    EXPECT_EQ(ElementText(result.Value().Root()), c.text) << c.element;
  }
}

TEST(ManifestReader, EveryChildOfStructButWhitespaceIsAnEntry) {
  const xml::ParseResult result = Parse(
      "<Struct>\r\n  <File/>\r\n  <!-- note -->\r\n\t<Other><filename>x</filename></Other>"
      "<?pi?>stray text<![CDATA[ ]]>  </Struct>");
  const std::vector<xml::Node> entries = StructEntries(result.Value().Root());
  // The six are File, the comment, Other, the processing instruction, the stray text and the CDATA
  // section. The last one counts although it holds only a blank; whitespace is dropped only as
  // plain text.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].Name(), L"File");
  EXPECT_EQ(entries[1].Kind(), xml::NodeKind::kComment);
  EXPECT_EQ(entries[2].Name(), L"Other");  // an entry's own name is never examined
  EXPECT_EQ(entries[3].Kind(), xml::NodeKind::kProcessingInstruction);
  EXPECT_EQ(entries[4].Kind(), xml::NodeKind::kText);
  EXPECT_EQ(entries[5].Kind(), xml::NodeKind::kCData);

  // A comment reads as an entry that lacks every element.
  const std::optional<ManifestEntry> comment = ReadEntry(entries[1]);
  ASSERT_TRUE(comment.has_value());
  EXPECT_TRUE(comment->fileName.empty() && comment->version.empty() && comment->downAddress.empty());
}

TEST(ManifestReader, ReadsTheTenValuesOfAnEntryTrimmedInAnyOrder) {
  // The first entry lists its elements in an order unlike that of the checks below, so values must
  // be found by name and not by position. It also has two filename elements, of which the first
  // counts.
  const xml::ParseResult result = Parse(
      "<Struct>"
      "<File><downaddress> files/a.dll </downaddress><dir>sub\\</dir><plugfiletype>dll</plugfiletype>"
      "<plugtype>1</plugtype><version>\r\n 1.2 \t</version><updatedate>u</updatedate><createdate>c</createdate>"
      "<instruction><![CDATA[ i ]]></instruction><plugname>p</plugname><filename> a.dll</filename>"
      "<filename>ignored.dll</filename></File>"
      "<File><filename>b.dll</filename></File>"
      "<File><filename>c.dll</filename><plugname><b/></plugname><version>3</version></File>"
      "</Struct>");
  const std::vector<xml::Node> entries = StructEntries(result.Value().Root());
  ASSERT_EQ(entries.size(), 3u);

  const std::optional<ManifestEntry> first = ReadEntry(entries[0]);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->fileName, L"a.dll");
  EXPECT_EQ(first->plugName, L"p");
  EXPECT_EQ(first->instruction, L"i");
  EXPECT_EQ(first->createDate, L"c");
  EXPECT_EQ(first->updateDate, L"u");
  EXPECT_EQ(first->version, L"1.2");
  EXPECT_EQ(first->plugType, L"1");
  EXPECT_EQ(first->plugFileType, L"dll");
  EXPECT_EQ(first->dir, L"sub\\");
  EXPECT_EQ(first->downAddress, L"files/a.dll");

  // Nothing carries over from the entry before.
  const std::optional<ManifestEntry> second = ReadEntry(entries[1]);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->fileName, L"b.dll");
  EXPECT_EQ(second->dir, L"");
  EXPECT_EQ(second->version, L"");

  // One unreadable element makes the whole entry unreadable, but a reader of
  // other elements alone still gets them.
  EXPECT_FALSE(ReadEntry(entries[2]).has_value());
  EXPECT_FALSE(ReadEntryValue(entries[2], kPlugName).has_value());
  EXPECT_EQ(ReadEntryValue(entries[2], kVersion), std::optional<std::wstring>(L"3"));
  // The entry has no dir, which reads as empty; nullopt is kept for an element that is present but
  // unreadable, like plugname above.
  EXPECT_EQ(ReadEntryValue(entries[2], kDir), std::optional<std::wstring>(L""));
}

}  // namespace
}  // namespace orv::manifest
