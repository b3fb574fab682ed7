#include <gtest/gtest.h>

#include "manifest/canonical_text.h"
#include "manifest/manifest_signature.h"
#include "win/crypto.h"
#include "win/unicode.h"

namespace orv::manifest {
namespace {

std::string Canonical(const std::string& bytes) {
  const xml::ParseResult parsed = xml::ParseDocument(bytes, win::SystemCodePageDecoder());
  if (!parsed) return "<parse error>";
  const CanonicalText text = BuildCanonicalText(parsed.Value());
  return text.Ok() ? text.text : "<unsignable>";
}

const char kBase[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><RootNode><sequence>4</sequence><mainversion>2.0</mainversion>"
    "<Struct><File><filename>a.dll</filename><dir></dir><version>1.1</version><downaddress>f/a.dll</downaddress>"
    "<size>5</size><sha256>ab</sha256></File><File><filename>\xE7\xBB\x84\xE4\xBB\xB6.dll</filename><dir>lib\\</dir>"
    "<version>2</version><downaddress>f/b.dll</downaddress><size>7</size><sha256>cd</sha256></File></Struct>"
    "</RootNode>";

TEST(CanonicalText, TheTextOfAManifest) {
  EXPECT_EQ(Canonical(kBase),
            "orv-manifest-1\n4\n2.0\na.dll\t\t1.1\tf/a.dll\t5\tab\n\xE7\xBB\x84\xE4\xBB\xB6.dll\tlib\\\t2\tf/b.dll\t7\tcd\n");
}

TEST(CanonicalText, FormattingOrderAndEncodingPlayNoPart) {
  const std::string same[] = {
      // Other element order, blanks around values, indentation and comments, signature and plain elements.
      "<RootNode>\r\n  <!-- r -->\r\n  <mainversion> 2.0 </mainversion>\r\n  <sequence>\n4\n</sequence>\r\n"
      "  <signature>xyz</signature>\r\n  <Struct>\r\n    <File><sha256>ab</sha256><size>5</size><downaddress>f/a.dll"
      "</downaddress><version>1.1</version><filename>a.dll</filename><plugname>x</plugname></File>\r\n"
      "    <File><dir>lib\\</dir><filename>\xE7\xBB\x84\xE4\xBB\xB6.dll</filename><version><![CDATA[2]]></version>"
      "<downaddress>f/b.dll</downaddress><size>7</size><sha256>cd</sha256></File>\r\n  </Struct>\r\n</RootNode>\r\n",
      // The same manifest declared as GB2312.
      "<?xml version=\"1.0\" encoding=\"gb2312\"?><RootNode><sequence>4</sequence><mainversion>2.0</mainversion>"
      "<Struct><File><filename>a.dll</filename><dir/><version>1.1</version><downaddress>f/a.dll</downaddress>"
      "<size>5</size><sha256>ab</sha256></File><File><filename>\xD7\xE9\xBC\xFE.dll</filename><dir>lib\\</dir>"
      "<version>2</version><downaddress>f/b.dll</downaddress><size>7</size><sha256>cd</sha256></File></Struct>"
      "</RootNode>",
      // Values made of several text and CDATA parts.
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><RootNode><sequence>4</sequence><mainversion><![CDATA[2]]>.0"
      "</mainversion><Struct><File><filename>a.<![CDATA[dll]]></filename><dir></dir><version> 1<![CDATA[.]]>1 "
      "</version><downaddress>f/a.dll</downaddress><size>5</size><sha256>ab</sha256></File><File><filename>"
      "\xE7\xBB\x84\xE4\xBB\xB6.dll</filename><dir>lib\\</dir><version>2</version><downaddress>f/<![CDATA[b]]>.dll"
      "</downaddress><size>7</size><sha256>cd</sha256></File></Struct></RootNode>",
  };
  for (const std::string& text : same) EXPECT_EQ(Canonical(text), Canonical(kBase)) << text;
}

TEST(CanonicalText, EverySignedValueCounts) {
  const std::string base(kBase);
  const std::pair<std::string, std::string> changes[] = {
      {"<filename>a.dll", "<filename>A.dll"}, {"<dir></dir>", "<dir>x\\</dir>"},
      {"<version>1.1", "<version>1.2"},       {"f/a.dll", "f/c.dll"},
      {"<size>5", "<size>6"},                 {"<sha256>ab", "<sha256>ac"},
      {"<sequence>4", "<sequence>5"},         {"<mainversion>2.0", "<mainversion>2.1"},
  };
  for (const auto& [from, to] : changes) {
    std::string changed = base;
    changed.replace(changed.find(from), from.size(), to);
    EXPECT_NE(Canonical(changed), Canonical(kBase)) << to;
  }
  // Entries added, removed or reordered.
  const std::string first = base.substr(base.find("<File>"), base.find("</File>") + 7 - base.find("<File>"));
  std::string added = base;
  added.insert(added.find("</Struct>"), first);
  std::string removed = base;
  removed.erase(removed.find(first), first.size());
  std::string reordered = removed;
  reordered.insert(reordered.find("</Struct>"), first);
  for (const std::string& text : {added, removed, reordered}) EXPECT_NE(Canonical(text), Canonical(kBase));
}

TEST(CanonicalText, ALongTextComesWholeAndInOrder) {
  // Long enough to be written in many pieces.
  std::string manifest = "<RootNode><sequence>7</sequence><mainversion>3.0</mainversion><Struct>";
  std::string expected = "orv-manifest-1\n7\n3.0\n";
  const std::string digest(64, 'e');
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    manifest += "<File><filename>f" + n + ".dll</filename><dir>d\\</dir><version>1." + n + "</version><downaddress>f/" +
                n + "</downaddress><size>" + n + "</size><sha256>" + digest + "</sha256></File>";
    expected += "f" + n + ".dll\td\\\t1." + n + "\tf/" + n + "\t" + n + "\t" + digest + "\n";
  }
  manifest += "</Struct></RootNode>";
  ASSERT_GT(expected.size(), 250000u);
  EXPECT_EQ(Canonical(manifest), expected);
  // The digest a signature is checked against is taken piece by piece as the text is written.
  const xml::ParseResult parsed = xml::ParseDocument(manifest, win::SystemCodePageDecoder());
  const SignedContentReading reading = ReadSignedContent(parsed.Value());
  ASSERT_TRUE(reading.content);
  EXPECT_EQ(CanonicalDigest(*reading.content), win::Sha256(expected));
}

TEST(CanonicalText, ValuesThatCannotBeSigned) {
  const std::string cases[] = {
      "<RootNode><mainversion>a\tb</mainversion></RootNode>",
      "<RootNode><Struct><File><filename>a&#10;b</filename></File></Struct></RootNode>",
      "<RootNode><Struct><File><version><b/></version></File></Struct></RootNode>",
      "<Other/>",
  };
  for (const std::string& text : cases) EXPECT_EQ(Canonical(text), "<unsignable>") << text;
  // A comment inside Struct reads as an entry that lacks every element.
  EXPECT_EQ(Canonical("<RootNode><Struct><!-- c --></Struct></RootNode>"), "orv-manifest-1\n\n\n\t\t\t\t\t\n");
}

}  // namespace
}  // namespace orv::manifest
