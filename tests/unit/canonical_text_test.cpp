// What a signature covers: the canonical text of a manifest, and the refusal of
// manifests holding content it would not cover.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "manifest/canonical_text.h"
#include "manifest/manifest_signature.h"
#include "support/signed_release.h"
#include "win/crypto.h"
#include "win/unicode.h"

namespace orv::manifest {
namespace {

// Parses with the parser's default options, so whitespace between elements is kept, and writes the
// canonical text in the wanted form. The two failures come back as markers in angle brackets;
// neither can equal a canonical text, which starts with its "orv-manifest-" line, so a comparison
// with an expected text fails visibly.
std::string Canonical(const std::string& bytes, CanonicalForm form = CanonicalForm::kEveryElement) {
  const xml::ParseResult parsed = xml::ParseDocument(bytes, win::SystemCodePageDecoder());
  if (!parsed) return "<parse error>";
  const CanonicalText text = BuildCanonicalText(parsed.Value(), form);
  return text.Ok() ? text.text : "<unsignable>";
}

// Parses with kManifestParsing, unlike Canonical, and returns the reason the text could not be
// built. An empty string means the manifest can be signed, so tests use both helpers to cover both
// ways of parsing.
std::wstring Refusal(const std::string& bytes) {
  const xml::ParseResult parsed = xml::ParseDocument(bytes, win::SystemCodePageDecoder(), kManifestParsing);
  if (!parsed) return L"<parse error>";
  return BuildCanonicalText(parsed.Value()).error;
}

// Changes the first match only, so "<File>" or "</File>" in a case means the first entry of kBase.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  // Throwing keeps a case from running on the unchanged text when its pattern no longer occurs in
  // kBase.
  if (at == std::string::npos) throw std::logic_error("no " + from);
  return text.replace(at, from.size(), to);
}

// The Replaced calls below match exact substrings of this text, so an edit here can break them or
// move them to another element. The two entries differ on purpose: the first has a plugname and an
// empty dir, while the second has no plugname, a non-ASCII file name in UTF-8 and a dir ending in
// a backslash.
const char kBase[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><RootNode><sequence>4</sequence><mainversion>2.0</mainversion>"
    "<Struct><File><filename>a.dll</filename><plugname>UI</plugname><dir></dir><version>1.1</version>"
    "<downaddress>f/a.dll</downaddress><size>5</size><sha256>ab</sha256></File><File><filename>"
    "\xE7\xBB\x84\xE4\xBB\xB6.dll</filename><dir>lib\\</dir><version>2</version><downaddress>f/b.dll</downaddress>"
    "<size>7</size><sha256>cd</sha256></File></Struct></RootNode>";

// The text expected for kBase. The first line names the form; then each value takes a line of
// name, tab and value, and the leading tabs give the depth: none below RootNode, one for an entry,
// two for its values. The empty dir keeps its name and tab, the absent plugname of the second
// entry has no line, and the single backslash after lib is written twice.
const char kBaseText[] =
    "orv-manifest-2\nsequence\t4\nmainversion\t2.0\nStruct\n"
    "\tFile\n\t\tfilename\ta.dll\n\t\tplugname\tUI\n\t\tdir\t\n\t\tversion\t1.1\n\t\tdownaddress\tf/a.dll\n"
    "\t\tsize\t5\n\t\tsha256\tab\n"
    "\tFile\n\t\tfilename\t\xE7\xBB\x84\xE4\xBB\xB6.dll\n\t\tdir\tlib\\\\\n\t\tversion\t2\n\t\tdownaddress\tf/b.dll\n"
    "\t\tsize\t7\n\t\tsha256\tcd\n";

// The second manifest pins the less obvious rules. A tab, carriage return, line feed or backslash
// within a value becomes a two-character escape, while the spaces around the value stay. Children
// of the first Struct are entries whatever their names, here x and y. A second Struct is a plain
// value, so its line ends in a tab where the first has none. Only the first signature is left out;
// a second one is written like any other value.
TEST(CanonicalText, EveryElementInDocumentOrder) {
  EXPECT_EQ(Canonical(kBase), kBaseText);
  // Values as the element text reads: untrimmed, and escaped where they could end a line or a value.
  EXPECT_EQ(Canonical("<RootNode><note> a\\b&#9;c&#13;d\ne </note><Struct><x/><y><e/></y></Struct><Struct/>"
                      "<signature>not signed</signature><signature>signed</signature></RootNode>"),
            "orv-manifest-2\nnote\t a\\\\b\\tc\\rd\\ne \nStruct\n\tx\n\ty\n\t\te\t\nStruct\t\nsignature\tsigned\n");
}

TEST(CanonicalText, FormattingAndEncodingPlayNoPart) {
  // Each manifest must give kBaseText byte for byte. In the last one, for example, "&#85;I" reads
  // as UI, "lib&#x5C;" as lib with a backslash, and a CDATA 2 followed by ".0" as 2.0, because the
  // parts of a value are joined before it is written.
  const std::string same[] = {
      // Indentation, CRLF line ends and a signature.
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<RootNode>\r\n  <sequence>4</sequence>\r\n"
      "  <mainversion>2.0</mainversion>\r\n  <signature>xyz</signature>\r\n  <Struct>\r\n    <File>\r\n"
      "      <filename>a.dll</filename><plugname>UI</plugname>\r\n      <dir/><version>1.1</version>"
      "<downaddress>f/a.dll</downaddress><size>5</size><sha256>ab</sha256>\r\n    </File>\r\n"
      "    <File><filename>\xE7\xBB\x84\xE4\xBB\xB6.dll</filename><dir>lib\\</dir><version>2</version>"
      "<downaddress>f/b.dll</downaddress><size>7</size><sha256>cd</sha256></File>\r\n  </Struct>\r\n</RootNode>\r\n",
      // The same manifest declared as GB2312.
      "<?xml version=\"1.0\" encoding=\"gb2312\"?><RootNode><sequence>4</sequence><mainversion>2.0</mainversion>"
      "<Struct><File><filename>a.dll</filename><plugname>UI</plugname><dir/><version>1.1</version>"
      "<downaddress>f/a.dll</downaddress><size>5</size><sha256>ab</sha256></File><File><filename>"
      "\xD7\xE9\xBC\xFE.dll</filename><dir>lib\\</dir><version>2</version><downaddress>f/b.dll</downaddress>"
      "<size>7</size><sha256>cd</sha256></File></Struct></RootNode>",
      // Values made of several text and CDATA parts, and references.
      "<RootNode><sequence>4</sequence><mainversion><![CDATA[2]]>.0</mainversion><Struct><File><filename>"
      "a.<![CDATA[dll]]></filename><plugname>&#85;I</plugname><dir></dir><version>1<![CDATA[.]]>1</version>"
      "<downaddress>f/a.dll</downaddress><size>5</size><sha256>ab</sha256></File><File><filename>"
      "\xE7\xBB\x84\xE4\xBB\xB6.dll</filename><dir>lib&#x5C;</dir><version>2</version><downaddress>f/<![CDATA[b]]>.dll"
      "</downaddress><size>7</size><sha256>cd</sha256></File></Struct></RootNode>",
  };
  for (const std::string& text : same) {
    // Here whitespace between elements is still in the parsed document, so the writer itself has
    // to pass over it.
    EXPECT_EQ(Canonical(text), kBaseText) << text;
    EXPECT_EQ(Refusal(text), L"") << "parsed as the updater parses it: " << text;
  }
}

TEST(CanonicalText, EveryElementCounts) {
  const std::string base(kBase);
  // The whole first entry, from its opening tag through its closing one; 7 is the length of
  // "</File>".
  const std::string first = base.substr(base.find("<File>"), base.find("</File>") + 7 - base.find("<File>"));
  // Each manifest differs from kBase in one respect: a value, the case of a name, or an element
  // added, repeated, split, moved or removed. Whitespace inside a value counts too, so " UI" and
  // "2.0" with a line feed are changes. Splitting UI into two plugname elements gives two lines,
  // not the joined value.
  const std::string changed[] = {
      Replaced(base, "<filename>a.dll", "<filename>A.dll"),
      Replaced(base, "<plugname>UI", "<plugname>UX"),
      Replaced(base, "<plugname>UI", "<plugname> UI"),
      Replaced(base, "<dir></dir>", "<dir>x\\</dir>"),
      Replaced(base, "<version>1.1", "<version>1.2"),
      Replaced(base, "<size>5", "<size>6"),
      Replaced(base, "<sha256>ab", "<sha256>ac"),
      Replaced(base, "<sequence>4", "<sequence>5"),
      Replaced(base, "<mainversion>2.0", "<mainversion>2.0\n"),
      Replaced(base, "<dir></dir>", "<dir></dir><instruction>run me</instruction>"),
      Replaced(base, "<dir></dir>", "<dir></dir><dir></dir>"),
      Replaced(base, "<Struct>", "<createdate>2024</createdate><Struct>"),
      Replaced(base, "</Struct>", "</Struct><Struct/>"),
      Replaced(Replaced(base, "<File>", "<file>"), "</File>", "</file>"),
      Replaced(base, "<plugname>UI</plugname><dir></dir>", "<dir></dir><plugname>UI</plugname>"),
      Replaced(base, "<plugname>UI</plugname>", "<plugname>U</plugname><plugname>I</plugname>"),
      Replaced(base, "<plugname>UI</plugname>", "<plugname>U&#9;I</plugname>"),
      Replaced(base, first, first + first),
      Replaced(base, first, ""),
  };
  for (const std::string& manifest : changed) {
    const std::string canonical = Canonical(manifest);
    EXPECT_NE(canonical, kBaseText) << manifest;
    // These changes are legitimate content, so they must alter the text rather than have the
    // manifest refused.
    EXPECT_NE(canonical, "<unsignable>") << manifest;
  }
  // Entries reordered.
  std::string reordered = Replaced(base, first, "");
  // The entry goes back in after the second one. The text then holds the same lines in another
  // order, which must not compare equal.
  reordered.insert(reordered.find("</Struct>"), first);
  EXPECT_NE(Canonical(reordered), kBaseText);
}

// Anything the canonical text has no line for must stop the signing, or it could be altered
// without changing the digest. The reason has to name the kind of content and its place, so that
// the manifest can be corrected.
TEST(CanonicalText, ContentNoSignatureCoversIsRefusedByName) {
  const std::string base(kBase);
  struct Case {
    std::string manifest;
    std::wstring refusal;  // part of the reason
  };
  // Entries are counted from 1 over the children of Struct, whatever their names: the signature
  // element put behind the two File entries is entry 3. The signature of RootNode is left out of
  // the text, yet an attribute or child element on it is still refused. A CDATA section between
  // entries is refused even when it holds a single space, although plain whitespace there is
  // accepted. A second Struct is a value, so it may not hold a File.
  const Case cases[] = {
      {Replaced(base, "<RootNode>", "<!-- r --><RootNode>"), L"a comment before RootNode"},
      {base + "<!-- after -->", L"a comment after RootNode"},
      {base + "<?pi after?>", L"a processing instruction after RootNode"},
      {Replaced(base, "<sequence>", "<!-- r --><sequence>"), L"a comment in RootNode"},
      {Replaced(base, "<Struct>", "<Struct><!-- c -->"), L"a comment in Struct"},
      {Replaced(base, "</File>", "<?pi x?></File>"), L"a processing instruction in entry 1"},
      {Replaced(base, "<plugname>UI", "<plugname>UI<!-- c -->"), L"a comment in entry 1's plugname"},
      {Replaced(base, "<RootNode>", "<RootNode id=\"1\">"), L"an attribute id on RootNode"},
      {Replaced(base, "<Struct>", "<Struct n='2'>"), L"an attribute n on Struct"},
      {Replaced(base, "<File>", "<File a=\"\">"), L"an attribute a on entry 1"},
      {Replaced(base, "<plugname>", "<plugname lang=\"zh\">"), L"an attribute lang on entry 1's plugname"},
      {Replaced(base, "<mainversion>", "<mainversion x=\"y\">"), L"an attribute x on RootNode's mainversion"},
      {Replaced(base, "</Struct>", "<signature a=\"b\"/></Struct>"), L"an attribute a on entry 3"},
      {Replaced(base, "</RootNode>", "<signature a=\"b\">s</signature></RootNode>"), L"on RootNode's signature"},
      {Replaced(base, "</File><File>", "</File>text<File>"), L"text in Struct"},
      {Replaced(base, "</File><File>", "</File><![CDATA[ ]]><File>"), L"a CDATA section in Struct"},
      {Replaced(base, "<Struct>", "stray<Struct>"), L"text in RootNode"},
      {Replaced(base, "<dir></dir>", "<dir></dir>stray"), L"text in entry 1"},
      {Replaced(base, "<plugname>UI", "<plugname><b>UI</b>"), L"an element <b> in entry 1's plugname, where a value"},
      {Replaced(base, "<mainversion>2.0", "<mainversion><v>2.0</v>"), L"an element <v> in RootNode's mainversion"},
      {Replaced(base, "</Struct>", "</Struct><Struct><File/></Struct>"), L"an element <File> in RootNode's Struct"},
      {Replaced(base, "</RootNode>", "<signature><s/></signature></RootNode>"), L"in RootNode's signature"},
      {"<Other/>", L"no RootNode"},
  };
  for (const Case& c : cases) {
    const std::wstring refusal = Refusal(c.manifest);
    // The expected string is only a part of the reason, hence the search instead of a comparison.
    EXPECT_NE(refusal.find(c.refusal), std::wstring::npos) << c.manifest << "\n" << std::string(refusal.begin(), refusal.end());
    EXPECT_EQ(Canonical(c.manifest), "<unsignable>") << "also with whitespace kept: " << c.manifest;
    // The reading that hashes the elements as it walks them refuses the same, for the same reason.
    const xml::ParseResult parsed = xml::ParseDocument(c.manifest, win::SystemCodePageDecoder(), kManifestParsing);
    ASSERT_TRUE(parsed) << c.manifest;
    // Dropping the entries saves keeping them, but must not loosen the checks or change the reason
    // given.
    for (const bool keepEntries : {true, false}) {
      const SignedContentReading hashed = ReadHashedSignedContent(parsed.Value(), keepEntries);
      EXPECT_FALSE(hashed.content) << c.manifest;
      EXPECT_EQ(hashed.error, refusal) << c.manifest;
    }
  }
  // Whitespace alone is no content: in an empty Struct or entry, and between the elements.
  EXPECT_EQ(Canonical("\n<RootNode>\n <Struct>\n </Struct>\n</RootNode>\n"), "orv-manifest-2\nStruct\n");
  // An entry holding only whitespace still gets its File line, so adding or removing such an entry
  // changes the text.
  EXPECT_EQ(Canonical("<RootNode><Struct> <File> </File> </Struct></RootNode>"), "orv-manifest-2\nStruct\n\tFile\n");
}

TEST(CanonicalText, ALongTextComesWholeAndInOrder) {
  // Long enough to be written in many pieces.
  std::string manifest = "<RootNode><sequence>7</sequence><mainversion>3.0</mainversion><Struct>";
  std::string expected = "orv-manifest-2\nsequence\t7\nmainversion\t3.0\nStruct\n";
  const std::string digest(64, 'e');
  // Manifest and expected text grow side by side, and the number in each entry makes a lost,
  // repeated or swapped piece show up. The dir has one backslash in the manifest and two in the
  // text.
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    manifest += "<File><filename>f" + n + ".dll</filename><dir>d\\</dir><version>1." + n + "</version><downaddress>f/" +
                n + "</downaddress><size>" + n + "</size><sha256>" + digest + "</sha256></File>";
    expected += "\tFile\n\t\tfilename\tf" + n + ".dll\n\t\tdir\td\\\\\n\t\tversion\t1." + n + "\n\t\tdownaddress\tf/" +
                n + "\n\t\tsize\t" + n + "\n\t\tsha256\t" + digest + "\n";
  }
  manifest += "</Struct></RootNode>";
  // Guards the premise of the test: with a short text, joining many pieces would not be exercised.
  ASSERT_GT(expected.size(), 250000u);
  EXPECT_EQ(Canonical(manifest), expected);
  // The digest a signature is checked against is taken piece by piece as the text is written.
  const xml::ParseResult parsed = xml::ParseDocument(manifest, win::SystemCodePageDecoder());
  const SignedContentReading reading = ReadSignedContent(parsed.Value());
  ASSERT_TRUE(reading.content);
  // The right side hashes the expected text in one call, so a piece missed or hashed twice on the
  // left gives another digest.
  EXPECT_EQ(CanonicalDigest(*reading.content), win::Sha256(expected));
}

// A reader that only checks signatures hashes each element as it is found; its
// digests are those of the text the element list writes, and of that text
// without its first expiry of RootNode (the one a renewal changes).
TEST(CanonicalText, HashedAsWalkedGivesTheDigestsOfTheWrittenText) {
  // Used as the last manifest below: many entries together with an expiry, so both digests are
  // also compared over a long text.
  std::string many = "<RootNode><sequence>7</sequence><expires>2027-01-01T00:00:00Z</expires><Struct>";
  for (int i = 0; i < 2000; ++i) {
    many += "<File><filename>f" + std::to_string(i) + "</filename><sha256>" + std::string(64, 'a') + "</sha256></File>";
  }
  many += "</Struct></RootNode>";
  // kBase has no expiry, so its two digests must be equal. With the expiries a and b, the digest
  // without expiry leaves out a and still covers b. The expires inside an entry or inside updater
  // stays in both digests.
  const std::string manifests[] = {
      kBase,
      Replaced(kBase, "<mainversion>", "<expires>2027-01-31T00:00:00Z</expires><mainversion>"),
      // Only the first expiry of RootNode is the release's.
      Replaced(kBase, "<mainversion>", "<expires>a</expires><mainversion>2</mainversion><expires>b</expires><mainversion>"),
      // An element named expires anywhere else is a value like any other.
      Replaced(kBase, "<size>5</size>", "<size>5</size><expires>c</expires>"),
      Replaced(kBase, "</Struct>", "</Struct><updater><expires>d</expires><version>1</version></updater>"),
      // Values joined from several parts, and escaped characters.
      Replaced(kBase, "<plugname>UI", "<plugname>U<![CDATA[I\t]]>&#9;x"),
      many,
  };
  for (const std::string& manifest : manifests) {
    const xml::ParseResult parsed = xml::ParseDocument(manifest, win::SystemCodePageDecoder(), kManifestParsing);
    ASSERT_TRUE(parsed) << manifest;
    SignedContentReading listed = ReadSignedContent(parsed.Value());
    ASSERT_TRUE(listed.content) << manifest;
    const std::string text = CanonicalTextOf(*listed.content);
    std::vector<SignedElement>& elements = listed.content->elements;
    // Matching the level as well as the name keeps an expires deeper in the document from being
    // taken for the one of RootNode.
    const auto expiry = std::find_if(elements.begin(), elements.end(), [](const SignedElement& e) {
      return e.level == SignedElement::Level::kRootValue && e.name == kExpires;
    });
    if (expiry != elements.end()) elements.erase(expiry);
    // Written again from the shortened list, after the full text was taken above; the order
    // matters because the erase changes the list in place.
    const std::string withoutExpiry = CanonicalTextOf(*listed.content);

    // The element list stays empty in this reading, so CanonicalDigest has to answer from the
    // digest taken during the walk. Without keepEntries the entries are gone too, but the digests,
    // the sequence and the expiry must not differ.
    for (const bool keepEntries : {true, false}) {
      const SignedContentReading hashed = ReadHashedSignedContent(parsed.Value(), keepEntries);
      ASSERT_TRUE(hashed.content) << manifest;
      EXPECT_TRUE(hashed.content->elements.empty());
      EXPECT_EQ(hashed.content->hashedDigest, win::Sha256(text)) << manifest;
      EXPECT_EQ(CanonicalDigest(*hashed.content), win::Sha256(text)) << manifest;
      EXPECT_EQ(hashed.content->hashedDigestWithoutExpiry, win::Sha256(withoutExpiry)) << manifest;
      EXPECT_EQ(hashed.content->sequence, listed.content->sequence);
      EXPECT_EQ(hashed.content->expires, listed.content->expires);
      EXPECT_EQ(hashed.content->entries.size(), keepEntries ? listed.content->entries.size() : 0u);
    }
  }
}

// Unlike the canonical text, which keeps values as written and lists every repeat, the release
// fields take the first element of a name and trim its ends. So " 4 " reads as 4 and the later 5
// is ignored, while the tab inside the file name stays. The mainversion is found although it
// follows Struct, and a missing dir reads as empty.
TEST(CanonicalText, TheReleaseValuesAreTheFirstOfEachNameTrimmed) {
  const xml::ParseResult parsed = xml::ParseDocument(
      "<RootNode><sequence> 4 </sequence><sequence>5</sequence><Struct><File><filename>a&#9;b.dll </filename>"
      "<filename>c.dll</filename><sha256>ab</sha256></File></Struct><mainversion>\n2.0</mainversion></RootNode>",
      win::SystemCodePageDecoder());
  const SignedContentReading reading = ReadSignedContent(parsed.Value());
  ASSERT_TRUE(reading.content) << std::string(reading.error.begin(), reading.error.end());
  EXPECT_EQ(reading.content->sequence, L"4");
  EXPECT_EQ(reading.content->mainVersion, L"2.0");
  ASSERT_EQ(reading.content->entries.size(), 1u);
  EXPECT_EQ(reading.content->entries[0].fileName, L"a\tb.dll");
  EXPECT_EQ(reading.content->entries[0].sha256, L"ab");
  EXPECT_EQ(reading.content->entries[0].dir, L"");
}

// Local version records of older updaters are signed in this form; it must stay as it was, byte for byte.
TEST(CanonicalText, TheOlderFormOfSixValues) {
  // This form writes values without names: sequence and mainversion on a line each, then one line
  // per entry with filename, dir, version, downaddress, size and sha256 between tabs. The plugname
  // is not covered, and the backslash after lib stays single because nothing is escaped. An entry
  // lacking every element is therefore a line of five tabs.
  EXPECT_EQ(Canonical(kBase, CanonicalForm::kSixValues),
            "orv-manifest-1\n4\n2.0\na.dll\t\t1.1\tf/a.dll\t5\tab\n\xE7\xBB\x84\xE4\xBB\xB6.dll\tlib\\\t2\tf/b.dll\t7\tcd\n");
  // Without escapes, a tab or line feed in a value would read as a separator, so such values are
  // refused, as are a value holding an element and a document without RootNode.
  const std::string cases[] = {
      "<RootNode><mainversion>a\tb</mainversion></RootNode>",
      "<RootNode><Struct><File><filename>a&#10;b</filename></File></Struct></RootNode>",
      "<RootNode><Struct><File><version><b/></version></File></Struct></RootNode>",
      "<Other/>",
  };
  for (const std::string& text : cases) EXPECT_EQ(Canonical(text, CanonicalForm::kSixValues), "<unsignable>") << text;
  // It saw no comments: one inside Struct read as an entry that lacks every element.
  EXPECT_EQ(Canonical("<RootNode><Struct><!-- c --></Struct></RootNode>", CanonicalForm::kSixValues),
            "orv-manifest-1\n\n\n\t\t\t\t\t\n");
}

// What a man in the middle may do to a signed manifest: reformat it, and nothing else.
TEST(CanonicalText, ASignedManifestTakesNoChangeButFormatting) {
  const std::string good = test::SignManifestText(std::string(kBase));
  // A parse error is reported as kMissing, which no case below expects, so a manifest broken by
  // its edit cannot pass as kInvalid or kUnsignable.
  const auto state = [](const std::string& bytes) {
    const xml::ParseResult parsed = xml::ParseDocument(bytes, win::SystemCodePageDecoder(), kManifestParsing);
    return parsed ? CheckManifestSignature(parsed.Value(), test::TestPublicKey()) : SignatureState::kMissing;
  };
  // Signing has to work first; otherwise the kInvalid results below would prove nothing about the
  // edits.
  ASSERT_EQ(state(good), SignatureState::kValid);
  struct Case {
    const char* what;
    std::string manifest;
    SignatureState expected;
  };
  // The two failures differ: kInvalid means the text could be written but no longer matches the
  // signature, while kUnsignable means there is content the text cannot cover, so no text is
  // written to compare. Line breaks between elements and the XML declaration are not part of the
  // text, so those edits stay kValid.
  const Case cases[] = {
      {"an element added to an entry", Replaced(good, "<dir>", "<instruction>run</instruction><dir>"),
       SignatureState::kInvalid},
      {"plugname changed", Replaced(good, "<plugname>UI", "<plugname>UX"), SignatureState::kInvalid},
      {"an element added after Struct", Replaced(good, "</Struct>", "</Struct><updatedate>x</updatedate>"),
       SignatureState::kInvalid},
      {"a comment inside Struct", Replaced(good, "<Struct>", "<Struct><!-- x -->"), SignatureState::kUnsignable},
      {"a processing instruction after the root", good + "<?x y?>", SignatureState::kUnsignable},
      {"an attribute", Replaced(good, "<File>", "<File on=\"1\">"), SignatureState::kUnsignable},
      {"text between entries", Replaced(good, "</File><File>", "</File>x<File>"), SignatureState::kUnsignable},
      {"indented", Replaced(Replaced(good, "<Struct>", "\r\n  <Struct>\r\n    "), "</RootNode>", "\n</RootNode>\n"),
       SignatureState::kValid},
      {"another declaration", Replaced(good, "encoding=\"UTF-8\"", "encoding=\"utf-8\" standalone=\"yes\""),
       SignatureState::kValid},
  };
  for (const Case& c : cases) EXPECT_EQ(state(c.manifest), c.expected) << c.what;
}

}  // namespace
}  // namespace orv::manifest
