/*
 * Drives the XML reader with whole documents given as bytes and checks either the tree that comes
 * back or the refusal, with its reason and byte offset. Helpers write the same text as UTF-8,
 * UTF-16 or a Windows code page, so a test can work out beforehand at which byte a fault must be
 * reported. Documents go in from memory or through a source that hands out uneven reads, and both
 * ways are held to the same trees and reasons. Larger tests place characters across the cuts
 * between decoded pieces, truncate documents at each byte and damage a manifest at random. Trees
 * are compared either node by node or as one string written by a recursive helper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/utf.h"
#include "base/xml_encoding.h"
#include "base/xml_reader.h"
#include "win/unicode.h"

namespace orv::xml {
namespace {

// Parses from memory with the system's code page decoder and the default options, under which
// whitespace between elements stays in the tree as text nodes.
ParseResult Parse(std::string_view bytes) { return ParseDocument(bytes, win::SystemCodePageDecoder()); }

// Writes each 16-bit unit as two bytes after the mark, so a character beyond U+FFFF goes out as
// its two surrogates. U+5347 becomes 53 47 in big-endian order and 47 53 in little-endian order.
// Lone surrogates pass through unchecked.
std::string Utf16WithMark(std::wstring_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (wchar_t c : text) {
    const char high = static_cast<char>((c >> 8) & 0xFF);
    const char low = static_cast<char>(c & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

// Text that the code page cannot encode fails the running test, but does not stop it: the
// expectation is not fatal, and an empty string is returned in place of the bytes.
std::string InCodePage(unsigned codePage, std::wstring_view text) {
  const std::optional<std::string> bytes = win::EncodeCodePage(codePage, text);
  EXPECT_TRUE(bytes.has_value()) << "code page " << codePage;
  return bytes.value_or(std::string());
}

// One document holds each kind of node, inside the root and around it. The character data before
// the child element mixes plain text, named entities and decimal and hexadecimal references, which
// must come out joined as a single text node.
TEST(XmlReader, BuildsTheTreeInDocumentOrder) {
  const ParseResult result = Parse(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<!-- before --><?app first?>\n"
      "<root b=\"2\" a='1'>text &lt;&gt;&amp;&apos;&quot; &#65;&#x4E2D;&#x1F600;"
      "<child/><![CDATA[<raw> & ]]]><!--note--><?pi  data ?></root>\n"
      "<!-- after -->");
  ASSERT_TRUE(result.Ok()) << result.Error().reason;
  const Document& doc = result.Value();

  const Node top = doc.Top();
  // The four are the comment, the processing instruction, the root and the last comment. Neither
  // the XML declaration nor the line breaks between them become nodes.
  ASSERT_EQ(top.ChildCount(), 4u);
  EXPECT_EQ(top.Child(0).Kind(), NodeKind::kComment);
  EXPECT_EQ(top.Child(0).Value(), L" before ");
  EXPECT_EQ(top.Child(1).Kind(), NodeKind::kProcessingInstruction);
  EXPECT_EQ(top.Child(1).Name(), L"app");
  EXPECT_EQ(top.Child(1).Value(), L"first");
  EXPECT_EQ(top.Child(2), doc.Root());
  EXPECT_EQ(top.Child(3).Value(), L" after ");

  const Node root = doc.Root();
  EXPECT_EQ(root.Name(), L"root");
  ASSERT_EQ(root.AttributeCount(), 2u);
  EXPECT_EQ(root.Attribute(0).name, L"b");  // document order, not sorted
  EXPECT_EQ(root.Attribute(1).value, L"1");
  EXPECT_EQ(root.FindAttribute(L"a"), std::optional<std::wstring_view>(L"1"));
  // Names are matched by case, as FirstChildElement is also held to below.
  EXPECT_FALSE(root.FindAttribute(L"A").has_value());

  ASSERT_EQ(root.ChildCount(), 5u);
  EXPECT_EQ(root.Child(0).Kind(), NodeKind::kText);
  EXPECT_EQ(root.Child(0).Value(), L"text <>&'\" A\u4E2D\U0001F600");
  EXPECT_TRUE(root.Child(1).IsElement());
  EXPECT_EQ(root.Child(1).ChildCount(), 0u);
  EXPECT_EQ(root.Child(2).Kind(), NodeKind::kCData);
  // The section ends at the first "]]>", so of the three closing brackets in the source the first
  // belongs to the value.
  EXPECT_EQ(root.Child(2).Value(), L"<raw> & ]");
  EXPECT_EQ(root.Child(3).Kind(), NodeKind::kComment);
  EXPECT_EQ(root.Child(4).Name(), L"pi");
  // The two spaces between the target and its data are a separator and are dropped; the space
  // before "?>" is part of the data and stays.
  EXPECT_EQ(root.Child(4).Value(), L"data ");
  EXPECT_EQ(root.FirstChildElement(L"child"), root.Child(1));
  EXPECT_FALSE(root.FirstChildElement(L"Child").has_value());
}

// In the attribute, CR LF counts as one line end and so gives one space, not two; the tab and the
// lone LF give one space each. In text, CDATA and comments both CR LF and a lone CR become LF.
TEST(XmlReader, NormalisesLineEndsAndAttributeWhitespace) {
  const ParseResult result = Parse("<a v='x\r\ny\tz\nw&#10;'>1\r\n2\r3<![CDATA[4\r\n5]]><!--6\r7--></a>");
  ASSERT_TRUE(result.Ok()) << result.Error().reason;
  const Node root = result.Value().Root();
  EXPECT_EQ(root.Attribute(0).value, L"x y z w\n");  // a character reference keeps its character
  EXPECT_EQ(root.Child(0).Value(), L"1\n2\n3");
  EXPECT_EQ(root.Child(1).Value(), L"4\n5");
  EXPECT_EQ(root.Child(2).Value(), L"6\n7");
}

// The element name is two three-byte characters. In the inner name U+0301, a combining mark, the
// hyphen, the digit and the dot are allowed because they do not come first. Whitespace is accepted
// around '=' and before '>' in start and end tags.
TEST(XmlReader, AcceptsNonAsciiNamesAndWhitespaceInTags) {
  const ParseResult result = Parse("<\xE7\x89\x88\xE6\x9C\xAC a = \"1\" ><x\xCC\x81-1.y/></\xE7\x89\x88\xE6\x9C\xAC >");
  ASSERT_TRUE(result.Ok()) << result.Error().reason;
  EXPECT_EQ(result.Value().Root().Name(), L"\u7248\u672C");
  EXPECT_EQ(result.Value().Root().Child(0).Name(), L"x\u0301-1.y");
}

// Each row writes a document that names its encoding in the declaration and is encoded to match,
// then expects the same text back. Names appear in mixed case, since the declared name is matched
// without regard to case.
TEST(XmlReader, DecodesEveryKnownEncoding) {
  struct Case {
    const wchar_t* encoding;
    unsigned codePage;  // 0: written here as UTF-8
    const wchar_t* text;
  };
  const Case cases[] = {
      {L"UTF-8", 0, L"\u6C83\u67EFOrv\u5347\u7EA7 \U0001F600"},
      {L"utf-8", 0, L"caf\u00E9"},
      {L"GB2312", 936, L"\u6C83\u67EFOrv\u5347\u7EA7"},
      {L"gb2312", 936, L"\u5F53\u524D\u7248\u672C"},
      {L"GBK", 936, L"\u9555\u6503"},  // outside GB2312
      {L"Big5", 950, L"\u7E41\u9AD4\u66F4\u65B0"},
      {L"Shift_JIS", 932, L"\u66F4\u65B0\u30D5\u30A1\u30A4\u30EB"},
      {L"EUC-KR", 949, L"\uC5C5\uB370\uC774\uD2B8"},
      {L"windows-1250", 1250, L"\u0141\u00F3d\u017A"},
      {L"windows-1251", 1251, L"\u041F\u0440\u0438\u0432\u0435\u0442"},
      {L"Windows-1252", 1252, L"\u20AC caf\u00E9"},
      {L"windows-1253", 1253, L"\u0391\u03B8\u03AE\u03BD\u03B1"},
      {L"windows-1254", 1254, L"\u011F\u015F\u0131"},
      {L"windows-1255", 1255, L"\u05E9\u05DC\u05D5\u05DD"},
      {L"windows-1256", 1256, L"\u0645\u0631\u062D\u0628\u0627"},
      {L"windows-1257", 1257, L"\u0101\u010D\u0113"},
      {L"windows-1258", 1258, L"\u0103\u00E2\u0111"},
      {L"ISO-8859-1", 28591, L"caf\u00E9 \u00FF"},
      {L"iso-8859-2", 28592, L"\u0141\u00F3d\u017A"},
      {L"ISO-8859-5", 28595, L"\u041F\u0440\u0438"},
      {L"ISO-8859-15", 28605, L"\u20AC\u0160"},
      {L"US-ASCII", 20127, L"plain"},
  };
  for (const Case& c : cases) {
    const std::wstring document =
        std::wstring(L"<?xml version=\"1.0\" encoding=\"") + c.encoding + L"\"?><a>" + c.text + L"</a>";
    // The declaration is encoded along with the text. Its characters are ASCII, which has the same
    // bytes in each of these encodings, so the reader can find the encoding's name before it knows
    // how to decode the rest.
    const std::string bytes = c.codePage == 0 ? EncodeUtf8(document) : InCodePage(c.codePage, document);
    const ParseResult result = Parse(bytes);
    ASSERT_TRUE(result.Ok()) << c.encoding << ": " << result.Error().reason;
    EXPECT_EQ(result.Value().Root().Child(0).Value(), c.text) << c.encoding;
  }
}

// Written out by hand: the four-byte form is what sets GB18030 apart from GBK.
// Wine lacks code page 54936; there the document must fail for that reason
// and not be read as something else.
TEST(XmlReader, DecodesGb18030WhereTheSystemHasIt) {
  // The first four bytes are two ordinary two-byte characters. The two groups of four that follow
  // stand for U+0080 and U+20000, the latter outside the range of a single UTF-16 unit.
  const ParseResult result =
      Parse("<?xml version=\"1.0\" encoding=\"GB18030\"?><a>\xC9\xFD\xBC\xB6\x81\x30\x81\x30\x95\x32\x82\x36</a>");
  // Decoding one ASCII letter shows whether the system has the code page at all. Where it does
  // not, the test ends here, content with the refusal and its reason.
  if (!win::DecodeCodePage(54936, "a").has_value()) {
    ASSERT_FALSE(result.Ok());
    EXPECT_NE(result.Error().reason.find(L"not available"), std::wstring::npos);
    return;
  }
  ASSERT_TRUE(result.Ok()) << result.Error().reason;
  EXPECT_EQ(result.Value().Root().Child(0).Value(), L"\u5347\u7EA7\u0080\U00020000");
}

// The same text must come back from each document, whether the encoding is told by a mark, by a
// mark and an agreeing declaration, against a declaration, or not at all. The last character lies
// beyond U+FFFF, so the UTF-16 cases also have to carry a surrogate pair.
TEST(XmlReader, ByteOrderMarkDecidesTheEncoding) {
  const std::wstring text = L"\u6C83\u67EF\U0001F600";
  const std::wstring document = L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>" + text + L"</a>";
  const std::wstring undeclared = L"<a>" + text + L"</a>";
  const std::string cases[] = {
      Utf16WithMark(document, false),
      Utf16WithMark(document, true),
      Utf16WithMark(undeclared, true),
      "\xEF\xBB\xBF" + EncodeUtf8(undeclared),
      // A mark wins over a declaration that names another encoding.
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"GB2312\"?>" + EncodeUtf8(undeclared),
      EncodeUtf8(undeclared),  // no mark, no declaration: UTF-8
  };
  for (const std::string& bytes : cases) {
    const ParseResult result = Parse(bytes);
    ASSERT_TRUE(result.Ok()) << result.Error().reason;
    EXPECT_EQ(result.Value().Root().Child(0).Value(), text);
  }
}

// A manifest as a Chinese Windows program would write it: CR LF line ends, indentation, and text
// in code page 936 under the name gb2312.
TEST(XmlReader, ReadsAGb2312ManifestWithChineseText) {
  const std::wstring manifest =
      L"<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n"
      L"<RootNode>\r\n"
      L"  <mainversion>2.0.1</mainversion>\r\n"
      L"  <Struct>\r\n"
      L"    <File><filename>\u6C83\u67EF.dll</filename><plugname>\u5347\u7EA7\u63D2\u4EF6</plugname>"
      L"<dir>\u63D2\u4EF6\\</dir></File>\r\n"
      L"  </Struct>\r\n"
      L"</RootNode>\r\n";
  const ParseResult result = Parse(InCodePage(936, manifest));
  ASSERT_TRUE(result.Ok()) << result.Error().reason;
  const Node root = result.Value().Root();
  EXPECT_EQ(root.Name(), L"RootNode");
  // Elements are looked up by name because Parse keeps the indentation: the first child of Struct
  // by position is the whitespace before File.
  const Node file = root.FirstChildElement(L"Struct")->FirstChildElement(L"File").value();
  EXPECT_EQ(file.FirstChildElement(L"filename")->Child(0).Value(), L"\u6C83\u67EF.dll");
  EXPECT_EQ(file.FirstChildElement(L"plugname")->Child(0).Value(), L"\u5347\u7EA7\u63D2\u4EF6");
  EXPECT_EQ(file.FirstChildElement(L"dir")->Child(0).Value(), L"\u63D2\u4EF6\\");
}

// Each row must be refused with a reason that is not empty and an offset within the input. The
// offset may equal the size, since a document can fail by ending too soon, as the empty one does
// at 0.
TEST(XmlReader, RefusesMalformedDocuments) {
  struct Case {
    const char* what;
    // Held as std::string so that a row with NUL bytes can state its length; a bare literal would
    // be cut at its first NUL. The UTF-16 row without a mark, for example, is four characters in 8
    // bytes.
    std::string bytes;
  };
  std::string tooDeep;
  // Running up to and including kMaxDepth opens one element more than the limit.
  // BoundsNestingDepth checks that exactly kMaxDepth is still accepted.
  for (size_t i = 0; i <= kMaxDepth; ++i) tooDeep += "<a>";
  for (size_t i = 0; i <= kMaxDepth; ++i) tooDeep += "</a>";
  // Not each row breaks the XML grammar. A DOCTYPE before the root is allowed by the standard, yet
  // this reader is held to refusing it in any form, so entities declared in a document are never
  // expanded and an external subset is never asked for.
  const Case cases[] = {
      {"empty input", ""},
      {"only whitespace", " \r\n\t"},
      {"only a declaration", "<?xml version=\"1.0\"?>"},
      {"only a comment", "<!-- c -->"},
      {"text before the root", "x<a/>"},
      {"junk after the root", "<a/>junk"},
      {"a second root", "<a/><b/>"},
      {"reference outside the root", "<a/>&#32;"},
      {"CDATA outside the root", "<![CDATA[x]]><a/>"},
      {"end tag without start", "</a>"},
      {"unclosed element", "<a><b></b>"},
      {"crossed nesting", "<a><b></a></b>"},
      {"end tag of another name", "<a></A>"},
      {"attribute without quotes", "<a x=1/>"},
      {"attribute without value", "<a x/>"},
      {"attributes without whitespace", "<a x='1'y='2'/>"},
      {"duplicate attribute", "<a x='1' y='2' x='3'/>"},
      {"'<' in an attribute value", "<a x='<'/>"},
      {"unterminated attribute value", "<a x='1/>"},
      {"element name starting with a digit", "<1a/>"},
      {"space before the element name", "< a/>"},
      {"'/' not followed by '>'", "<a/ >"},
      {"undeclared entity", "<a>&nbsp;</a>"},
      {"entity without ';'", "<a>&amp</a>"},
      {"bare ampersand", "<a>a & b</a>"},
      {"empty character reference", "<a>&#;</a>"},
      {"empty hex reference", "<a>&#x;</a>"},
      {"upper-case X in a hex reference", "<a>&#X41;</a>"},
      {"reference to NUL", "<a>&#0;</a>"},
      {"reference to a control character", "<a>&#x1B;</a>"},
      {"reference to a surrogate", "<a>&#xD800;</a>"},
      {"reference to U+FFFE", "<a>&#xFFFE;</a>"},
      {"reference past U+10FFFF", "<a>&#x110000;</a>"},
      {"endless reference digits", "<a>&#99999999999999999999999999999;</a>"},
      {"space inside a reference", "<a>&#65 ;</a>"},
      {"']]>' in text", "<a>x]]>y</a>"},
      {"'--' in a comment", "<a><!-- a -- b --></a>"},
      {"comment ending in '-'", "<a><!-- a ---></a>"},
      {"unterminated comment", "<a><!-- a </a>"},
      {"unterminated CDATA", "<a><![CDATA[x</a>"},
      {"unterminated processing instruction", "<a><?pi x </a>"},
      {"processing instruction without target", "<a><? x?></a>"},
      {"target glued to data", "<a><?pi\"x\"?></a>"},
      {"DOCTYPE", "<!DOCTYPE a><a/>"},
      {"DOCTYPE with entities",
       "<!DOCTYPE a [<!ENTITY b \"bbbbbbbb\"><!ENTITY c \"&b;&b;&b;&b;\">]><a>&c;</a>"},
      {"external DOCTYPE", "<!DOCTYPE a SYSTEM \"http://127.0.0.1/x.dtd\"><a/>"},
      {"DOCTYPE inside an element", "<a><!DOCTYPE a></a>"},
      {"unknown markup declaration", "<a><!ELEMENT a ANY></a>"},
      {"declaration after whitespace", " <?xml version=\"1.0\"?><a/>"},
      {"declaration after a comment", "<!--c--><?xml version=\"1.0\"?><a/>"},
      {"declaration inside the root", "<a><?xml version=\"1.0\"?></a>"},
      {"upper-case declaration", "<?XML version=\"1.0\"?><a/>"},
      {"declaration without version", "<?xml encoding=\"UTF-8\"?><a/>"},
      {"declaration with version 2.0", "<?xml version=\"2.0\"?><a/>"},
      {"declaration out of order", "<?xml encoding=\"UTF-8\" version=\"1.0\"?><a/>"},
      {"declaration with bad standalone", "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>"},
      {"declaration with unknown field", "<?xml version=\"1.0\" color=\"red\"?><a/>"},
      {"declaration with malformed encoding name", "<?xml version=\"1.0\" encoding=\"8bit\"?><a/>"},
      {"unknown encoding", "<?xml version=\"1.0\" encoding=\"klingon-1\"?><a/>"},
      {"ISO-8859-12", "<?xml version=\"1.0\" encoding=\"ISO-8859-12\"?><a/>"},
      {"UTF-16 declared without a mark", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"},
      {"UTF-16 without a mark", std::string("<\0a\0/\0>\0", 8)},
      {"invalid UTF-8", "<a>\xC3\x28</a>"},
      {"overlong UTF-8", "<a>\xC0\xAF</a>"},
      {"UTF-8 surrogate", "<a>\xED\xA0\x80</a>"},
      {"invalid GBK", "<?xml version=\"1.0\" encoding=\"GBK\"?><a>\xFF</a>"},
      {"invalid GB2312 trail byte", "<?xml version=\"1.0\" encoding=\"gb2312\"?><a>\x81\x20</a>"},
      {"byte past ASCII in US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>\xE9</a>"},
      {"odd UTF-16 length", std::string("\xFF\xFE<\0a\0/\0>\0x", 11)},
      {"unpaired UTF-16 surrogate", std::string("\xFF\xFE<\0a\0>\0\x00\xD8<\0/\0a\0>\0", 18)},
      {"NUL character", std::string("<a>\0</a>", 8)},
      {"control character", "<a>\x01</a>"},
      {"U+FFFF", "<a>\xEF\xBF\xBF</a>"},
      {"nested one level too deep", tooDeep},
  };
  for (const Case& c : cases) {
    const ParseResult result = Parse(c.bytes);
    ASSERT_FALSE(result.Ok()) << c.what;
    EXPECT_FALSE(result.Error().reason.empty()) << c.what;
    EXPECT_LE(result.Error().byteOffset, c.bytes.size()) << c.what;
  }
}

// Offsets count bytes of the input, not characters, and include the mark and the declaration. For
// a wrong end tag the offset is that of its '<'; for a bad reference, that of its '&'.
TEST(XmlReader, ReportsTheByteOffsetOfAFault) {
  struct Case {
    std::string bytes;
    size_t offset;
  };
  const std::string gbkHeader = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
  // The UTF-16 row adds up as 2 bytes of mark, 6 for the start tag and 2 for the character, which
  // gives 10. In the GBK rows the header is followed by 3 bytes of start tag and 2 for each
  // character. In the last row 20 is where the word "encoding" begins, not its value.
  const Case cases[] = {
      {"<a></b>", 3},
      {"<a>\xE5\x8D\x87\xE7\xBA\xA7</b>", 9},  // after two three-byte characters
      {"<a>\xE5\x8D\x87\xC3\x28</a>", 6},      // where the invalid sequence starts
      {"\xEF\xBB\xBF<a>&bad;</a>", 6},          // the mark counts
      {Utf16WithMark(L"<a>\u5347</b>", false), 10},
      {gbkHeader + "<a>" + InCodePage(936, L"\u5347\u7EA7") + "</b>", gbkHeader.size() + 3 + 4},
      {gbkHeader + "<a>" + InCodePage(936, L"\u5347") + "\xFF</a>", gbkHeader.size() + 3 + 2},
      {"<?xml version=\"1.0\" encoding=\"nope\"?><a/>", 20},
  };
  for (const Case& c : cases) {
    const ParseResult result = Parse(c.bytes);
    ASSERT_FALSE(result.Ok()) << c.bytes;
    EXPECT_EQ(result.Error().byteOffset, c.offset) << c.bytes << ": " << result.Error().reason;
  }
}

// The byte forms the position tests write documents in.
enum class Form { kUtf8, kUtf16Le, kUtf16Be, kGbk, kShiftJis };

// What comes before the text: the mark of UTF-16, the declaration of a code page.
std::string DocumentHead(Form form) {
  // UTF-8 needs neither mark nor declaration, being what the reader assumes without them. The two
  // code pages have no mark, so only the declaration can name them.
  switch (form) {
    case Form::kUtf8: return "";
    case Form::kUtf16Le: return "\xFF\xFE";
    case Form::kUtf16Be: return "\xFE\xFF";
    case Form::kGbk: return "<?xml version=\"1.0\" encoding=\"GBK\"?>";
    case Form::kShiftJis: return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>";
  }
  // Each enumerator returns above; this is reached only by a value outside Form.
  return "";
}

// Encodes text without any head, so pieces made by separate calls can be joined behind one
// DocumentHead.
std::string InForm(Form form, std::wstring_view text) {
  switch (form) {
    case Form::kUtf8: return EncodeUtf8(text);
    // The two bytes of the mark are cut off. DocumentHead writes the mark once, and a second one
    // further in would be read as a character of the text.
    case Form::kUtf16Le: return Utf16WithMark(text, false).substr(2);
    case Form::kUtf16Be: return Utf16WithMark(text, true).substr(2);
    case Form::kGbk: return InCodePage(936, text);
    case Form::kShiftJis: return InCodePage(932, text);
  }
  return "";
}

// Some hundreds of kilobytes in which one- and two-byte characters alternate
// in runs, so that any cut through the text is as likely as not to split a
// character in the multi-byte encodings.
std::wstring LongText(size_t repeats) {
  // One repeat is seven wide characters and an 'x': 22 bytes in UTF-8, 16 in UTF-16, 15 in GBK and
  // in Shift_JIS. At 12000 repeats that makes 264,000, 192,000 and 180,000 bytes.
  std::wstring text;
  for (size_t i = 0; i < repeats; ++i) text += L"\u66F4\u65B0\u30D5\u30A1\u30A4\u30EB\u5347x";
  return text;
}

// Puts invalid bytes at the start, in the middle or at the end of a long document and expects the
// offset of the first of them. With 6000 repeats before it in UTF-8, the fault lies at 3 + 6000 *
// 22 = 132003.
TEST(XmlReader, ReportsWhereTheFirstInvalidBytesBegin) {
  constexpr size_t kRepeats = 12000;
  struct Case {
    const char* what;
    Form form;
    size_t repeatsBefore;  // of LongText; the rest follows the bad bytes, unless they end the document
    std::string bad;
    bool endsDocument;
  };
  // A sequence that goes wrong at its second byte is still reported at its first: the lead byte C3
  // followed by 28 is placed at C3. The same goes for a high surrogate whose partner does not
  // follow and for a character that the end of the document cuts short.
  const Case cases[] = {
      {"UTF-8: byte that never starts a character, first", Form::kUtf8, 0, "\xFF", false},
      {"UTF-8: lead byte without its continuation", Form::kUtf8, kRepeats / 2, "\xC3\x28", false},
      {"UTF-8: encoded surrogate", Form::kUtf8, kRepeats / 2, "\xED\xA0\x80", false},
      {"UTF-8: overlong form", Form::kUtf8, kRepeats - 1, "\xE0\x80\xAF", false},
      {"UTF-8: character cut short by the end", Form::kUtf8, kRepeats, "\xE5\x8D", true},
      {"UTF-16LE: lone low surrogate, first", Form::kUtf16Le, 0, std::string("\x00\xDC", 2), false},
      {"UTF-16LE: high surrogate without its low one", Form::kUtf16Le, kRepeats / 2, std::string("\x00\xD8", 2), false},
      {"UTF-16LE: high surrogate at the end", Form::kUtf16Le, kRepeats, std::string("\x3D\xD8", 2), true},
      {"UTF-16LE: odd last byte", Form::kUtf16Le, kRepeats, "<", true},
      {"UTF-16BE: lone low surrogate, first", Form::kUtf16Be, 0, std::string("\xDC\x00", 2), false},
      {"UTF-16BE: high surrogate without its low one", Form::kUtf16Be, kRepeats / 2, std::string("\xD8\x00", 2), false},
      {"UTF-16BE: high surrogate, then an odd last byte", Form::kUtf16Be, kRepeats, std::string("\xD8\x3D\x00", 3),
       true},
      {"GBK: byte that never starts a character, first", Form::kGbk, 0, "\xFF", false},
      {"GBK: lead byte with a bad trail byte", Form::kGbk, kRepeats / 2, "\x81\x20", false},
      {"GBK: byte that never starts a character, last", Form::kGbk, kRepeats, "\xFF", true},
      {"GBK: lead byte cut short by the end", Form::kGbk, kRepeats, "\xC9", true},
      {"Shift_JIS: lead byte with a bad trail byte", Form::kShiftJis, kRepeats / 3, "\x81\x20", false},
      {"Shift_JIS: lead byte cut short by the end", Form::kShiftJis, kRepeats, "\x81", true},
  };
  for (const Case& c : cases) {
    // The bad bytes are put straight after this string, so its size is the offset expected below.
    const std::string before = DocumentHead(c.form) + InForm(c.form, L"<a>" + LongText(c.repeatsBefore));
    // Together with the text before the fault this makes kRepeats in all, so the document keeps
    // about the same length wherever the fault lies. A row that ends the document gets nothing
    // here, as its sequence must be the last thing in the input.
    const std::string after = c.endsDocument ? "" : InForm(c.form, LongText(kRepeats - c.repeatsBefore) + L"</a>");
    // Parses the document without the bad bytes first, with the end tag supplied where the row
    // leaves it out. That it succeeds shows that the refusal below comes from the bad bytes.
    ASSERT_TRUE(Parse(before + after + (c.endsDocument ? InForm(c.form, L"</a>") : "")).Ok()) << c.what;
    const ParseResult result = Parse(before + c.bad + after);
    ASSERT_FALSE(result.Ok()) << c.what;
    // A row that ends the document also lacks its end tag; the reason must still be the invalid
    // bytes, not the unclosed element.
    EXPECT_NE(result.Error().reason.find(L"not valid"), std::wstring::npos) << c.what << ": " << result.Error().reason;
    EXPECT_EQ(result.Error().byteOffset, before.size()) << c.what;
  }
}

// Faults found after decoding are placed by counting decoded text back to
// bytes; in a code page that too must land on the right byte far into a
// document.
TEST(XmlReader, ReportsTheByteOffsetOfAFaultFarIntoCodePageText) {
  // Text of 12000 repeats is 96,000 UTF-16 units but 180,000 bytes in GBK. With 36 bytes of
  // declaration and 3 of start tag, the last GBK row expects 180039; an offset counted in decoded
  // units would come out as 96039.
  constexpr size_t kRepeats = 12000;
  struct Case {
    const char* what;
    Form form;
    size_t repeatsBefore;
    std::wstring fault;  // starts where the fault is reported
  };
  const Case cases[] = {
      {"GBK: character not allowed, first", Form::kGbk, 0, L"\x01"},
      {"GBK: character not allowed, in the middle", Form::kGbk, kRepeats / 2, L"\x01"},
      {"GBK: end tag of another name, at the end", Form::kGbk, kRepeats, L"</b>"},
      {"Shift_JIS: end tag of another name, at the end", Form::kShiftJis, kRepeats, L"</b>"},
  };
  for (const Case& c : cases) {
    const std::string before = DocumentHead(c.form) + InForm(c.form, L"<a>" + LongText(c.repeatsBefore));
    // The fault is encoded in the document's own form and starts right where the preceding text
    // ends, so the size of that text is again the expected offset.
    const std::string bytes = before + InForm(c.form, c.fault + LongText(kRepeats - c.repeatsBefore) + L"</a>");
    const ParseResult result = Parse(bytes);
    ASSERT_FALSE(result.Ok()) << c.what;
    EXPECT_EQ(result.Error().byteOffset, before.size()) << c.what << ": " << result.Error().reason;
  }
}

// Gives its bytes a few at a time, in reads of changing size, and can fail
// part-way, as a file being read may.
class TrickleSource : public ByteSource {
 public:
  // Keeps only a view, so the bytes must outlive the source. The default for failAt lies beyond
  // any input, which makes a source that never fails.
  explicit TrickleSource(std::string_view bytes, size_t failAt = std::string_view::npos)
      : bytes_(bytes), failAt_(failAt) {}
  std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
    // Tested before the count is worked out, so the subtraction of next_ from failAt_ below cannot
    // wrap. Bytes before the failing point are still handed out, and the read after them fails.
    if (next_ >= failAt_) return std::nullopt;
    // The size depends on the position alone, so each run reads alike: one byte at first, then up
    // to 7920, and never above 70001. Until the end no term is zero unless the caller asks for
    // nothing; at the end the remaining length gives 0.
    const size_t count = std::min({size, bytes_.size() - next_, 1 + (next_ * 7919) % 70001, failAt_ - next_});
    bytes_.copy(buffer, count, next_);
    next_ += count;
    return count;
  }

 private:
  std::string_view bytes_;
  size_t failAt_;
  // Bytes handed out so far. The minimum taken in Read keeps it from passing the end of the bytes
  // or the failing point.
  size_t next_ = 0;
};

ParseResult ParseFromSource(std::string_view bytes) {
  TrickleSource source(bytes);
  // Counts '<' as a byte, before any decoding. In the forms used here that is never fewer than the
  // '<' characters of the document; one inside a CDATA section, or a byte of that value within a
  // UTF-16 unit, is counted too.
  const auto markup = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '<'));
  return ParseDocumentFrom(source, bytes.size(), markup, win::SystemCodePageDecoder());
}

// The text is decoded in pieces of kTextPieceBytes; whatever straddles the
// cut between two reads the same as anywhere else, from memory and from a
// source alike.
TEST(XmlReader, ReadsWhatStraddlesThePiecesOfTheText) {
  struct Case {
    const char* what;
    Form form;
    std::wstring straddling;  // as written
    std::wstring read;        // as the tree has it
  };
  const Case cases[] = {
      {"UTF-8: a three-byte character", Form::kUtf8, L"\u5347", L"\u5347"},
      {"UTF-8: a four-byte character", Form::kUtf8, L"\U0001F600", L"\U0001F600"},
      {"UTF-8: a CR LF pair", Form::kUtf8, L"\r\n", L"\n"},
      {"UTF-8: a reference", Form::kUtf8, L"&#x1F600;&amp;", L"\U0001F600&"},
      {"UTF-8: a CDATA section", Form::kUtf8, L"<![CDATA[<&]]>", L"<&"},
      {"UTF-16LE: a surrogate pair", Form::kUtf16Le, L"\U0001F600", L"\U0001F600"},
      {"UTF-16BE: a surrogate pair", Form::kUtf16Be, L"\U0001F600", L"\U0001F600"},
      {"GBK: a two-byte character", Form::kGbk, L"\u5347\u7EA7", L"\u5347\u7EA7"},
      {"Shift_JIS: a two-byte character", Form::kShiftJis, L"\u30D5\u30A1", L"\u30D5\u30A1"},
  };
  for (const Case& c : cases) {
    const std::string head = DocumentHead(c.form) + InForm(c.form, L"<a>");
    // Filler is measured in units of the encoding, so that moving by one unit never leaves a
    // UTF-16 document with an odd number of bytes.
    const size_t unitBytes = c.form == Form::kUtf16Le || c.form == Form::kUtf16Be ? 2 : 1;
    // Makes head and filler together fill exactly kTextPieceBytes, so with no shift the text under
    // test starts right at the cut. For UTF-16 the 2 added bytes leave the mark out of the sum:
    // the piece is measured from behind it.
    const size_t fillerUnits = (kTextPieceBytes - head.size() + (unitBytes == 2 ? 2 : 0)) / unitBytes;
    // Each shift takes one unit of filler away, which moves the text under test one unit back over
    // the cut. A three-byte character starts at the cut with shift 0, is split after its first
    // byte with shift 1 and after its second with shift 2.
    for (size_t shift = 0; shift < 12; ++shift) {
      const std::wstring filler(fillerUnits - shift, L'x');
      const std::string bytes = head + InForm(c.form, filler + c.straddling + L"y</a>");
      for (const ParseResult& result : {Parse(bytes), ParseFromSource(bytes)}) {
        ASSERT_TRUE(result.Ok()) << c.what << ", shift " << shift << ": " << result.Error().reason;
        std::wstring text;
        const Node root = result.Value().Root();
        // The values of the children are joined because a CDATA section is a node of its own: that
        // row yields the filler, the section and "y" as three children.
        for (size_t i = 0; i < root.ChildCount(); ++i) text += root.Child(i).Value();
        ASSERT_EQ(text, filler + c.read + L"y") << c.what << ", shift " << shift;
      }
    }
  }
}

// A fault of the bytes anywhere is told before a fault of the markup, however
// far before it the markup went wrong, and an invalid byte before a character
// XML does not allow; where each lies is known from a source too.
TEST(XmlReader, TellsAFaultOfTheBytesFarAheadBeforeOneOfTheMarkup) {
  // Three pieces long, so the later fault lies several pieces past the markup fault, which the
  // reader meets in the first one.
  const std::string text(3 * kTextPieceBytes, 'x');
  const std::string markupFault = "<a></b>";  // at byte 3
  struct Case {
    const char* what;
    std::string bytes;
    const wchar_t* reason;
    size_t offset;
  };
  // Offsets are summed from the parts. In the second row 7 bytes of markup, two long texts and the
  // one disallowed character come before the invalid byte. In the third, "<a/>" and the opening of
  // the comment make the 8.
  const Case cases[] = {
      {"a disallowed character far ahead", markupFault + text + "\x01" + text, L"character not allowed in XML",
       markupFault.size() + text.size()},
      {"invalid bytes beyond a disallowed character", markupFault + text + "\x01" + text + "\xFF" + text,
       L"bytes not valid in UTF-8", markupFault.size() + 2 * text.size() + 1},
      {"a disallowed character in a well-formed document's trailing comment", "<a/><!--" + text + "\x01-->",
       L"character not allowed in XML", 8 + text.size()},
      {"only the markup", markupFault + text, L"end tag </b> does not match <a>", 3},
  };
  // Each document is parsed from memory and from a source, and the reason must be the same both
  // times. The offset may differ for the row whose fault is at 3.
  for (const Case& c : cases) {
    const ParseResult inMemory = Parse(c.bytes);
    ASSERT_FALSE(inMemory.Ok()) << c.what;
    EXPECT_EQ(inMemory.Error().reason, c.reason) << c.what;
    EXPECT_EQ(inMemory.Error().byteOffset, c.offset) << c.what;
    const ParseResult fromSource = ParseFromSource(c.bytes);
    ASSERT_FALSE(fromSource.Ok()) << c.what;
    EXPECT_EQ(fromSource.Error().reason, c.reason) << c.what;
    // A fault of the markup is placed at 0 from a source: its bytes are gone.
    EXPECT_EQ(fromSource.Error().byteOffset, c.offset == 3 ? 0 : c.offset) << c.what;
  }
}

TEST(XmlReader, ASourceThatFailsPartWayFailsTheParse) {
  const std::string bytes = "<a>" + std::string(3 * kTextPieceBytes, 'x') + "</a>";
  // The source gives out before its first byte, inside the start tag, a little way into the second
  // piece, and with just the final '>' missing. In none of these may the part already read pass
  // for a document or be blamed for being incomplete.
  for (const size_t failAt : {size_t{0}, size_t{2}, kTextPieceBytes + 5, bytes.size() - 1}) {
    TrickleSource source(bytes, failAt);
    // The 2 is the number of '<' in the document, as ParseFromSource would count it.
    const ParseResult result = ParseDocumentFrom(source, bytes.size(), 2, win::SystemCodePageDecoder());
    ASSERT_FALSE(result.Ok()) << failAt;
    EXPECT_EQ(result.Error().reason, L"the document could not be read") << failAt;
  }
  // A source that holds more than it was said to gives the document it was said to.
  const std::string longer = "<a>x</a><b/>";
  // The stated size of 8 covers "<a>x</a>". The four bytes after it would be a second root, which
  // is refused when it is part of the document.
  TrickleSource source(longer);
  EXPECT_TRUE(ParseDocumentFrom(source, 8, 2, win::SystemCodePageDecoder()).Ok());
}

// Cuts three documents at each length from 0 to one byte short of whole and expects a refusal each
// time.
TEST(XmlReader, FailsOnEveryTruncation) {
  // Ends with the root's '>' so that no proper prefix is a whole document;
  // the multi-byte characters make some cuts fall inside a character.
  const std::string utf8 =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!--c--><r a=\"&amp;\"><v>\xE5\x8D\x87&#x4E2D;</v>"
      "<![CDATA[x]]><?p d?><e/>\xF0\x9F\x98\x80</r>";
  const std::string gbk = "<?xml version=\"1.0\" encoding=\"GBK\"?><r><v>" + InCodePage(936, L"\u5347\u7EA7") + "</v></r>";
  // Big-endian with a mark. An odd length splits a 16-bit unit, and one even length falls between
  // the two surrogates of the last character.
  const std::string utf16 = Utf16WithMark(L"<r><v>\u5347\U0001F600</v></r>", true);
  for (const std::string& document : {utf8, gbk, utf16}) {
    // The whole document has to parse, or the failure of its prefixes would show nothing about the
    // cuts.
    ASSERT_TRUE(Parse(document).Ok()) << document;
    for (size_t length = 0; length < document.size(); ++length) {
      const ParseResult result = Parse(std::string_view(document).substr(0, length));
      EXPECT_FALSE(result.Ok()) << "prefix of " << length << " bytes of " << document;
    }
  }
}

// Exactly kMaxDepth nested elements are accepted. A million must end in an ordinary refusal that
// speaks of nesting.
TEST(XmlReader, BoundsNestingDepth) {
  std::string allowed;
  for (size_t i = 0; i < kMaxDepth; ++i) allowed += "<a>";
  for (size_t i = 0; i < kMaxDepth; ++i) allowed += "</a>";
  EXPECT_TRUE(Parse(allowed).Ok());

  std::string million;
  // Each level takes 3 bytes to open and 4 to close, so a million levels need 7,000,000.
  million.reserve(7'000'000);
  for (int i = 0; i < 1'000'000; ++i) million += "<a>";
  for (int i = 0; i < 1'000'000; ++i) million += "</a>";
  const ParseResult result = Parse(million);
  ASSERT_FALSE(result.Ok());
  EXPECT_NE(result.Error().reason.find(L"nested"), std::wstring::npos);
  // Each start tag is 3 bytes, so this is where the first element beyond the limit begins: the
  // reader stops there and not at the deepest level.
  EXPECT_EQ(result.Error().byteOffset, kMaxDepth * 3);
}

// Forty distinct names, n0 to n39, must all be kept in the order written, and the same tag with
// one name repeated must be refused.
TEST(XmlReader, ChecksDuplicatesAmongManyAttributes) {
  std::string tag = "<a";
  for (int i = 0; i < 40; ++i) tag += " n" + std::to_string(i) + "='v'";
  const ParseResult ok = Parse(tag + "/>");
  ASSERT_TRUE(ok.Ok());
  EXPECT_EQ(ok.Value().Root().AttributeCount(), 40u);
  EXPECT_EQ(ok.Value().Root().Attribute(39).name, L"n39");

  // The repeated name comes last, far from its first use, and with another value, so it is the
  // name alone that makes it a duplicate.
  const ParseResult duplicate = Parse(tag + " n3='again'/>");
  ASSERT_FALSE(duplicate.Ok());
  EXPECT_NE(duplicate.Error().reason.find(L"n3"), std::wstring::npos);
}

// The tree below `node` as text: elements as name[children], texts as "t:...",
// CDATA as "d:...", comments as "c:...".
std::wstring Describe(Node node) {
  // Kinds without a case, processing instructions among them, are written like elements, by name
  // and brackets. Attributes and a processing instruction's data do not appear, so equal strings
  // speak for shape, names and text, and the tests check the rest separately.
  switch (node.Kind()) {
    case NodeKind::kText: return L"t:" + std::wstring(node.Value());
    case NodeKind::kCData: return L"d:" + std::wstring(node.Value());
    case NodeKind::kComment: return L"c:" + std::wstring(node.Value());
    default: break;
  }
  std::wstring text = std::wstring(node.Name()) + L"[";
  // Calls itself for each child and puts '|' between siblings, so "<a>t<b>u</b>v</a>" reads
  // a[t:t|b[t:u]|t:v].
  for (size_t i = 0; i < node.ChildCount(); ++i) text += (i ? L"|" : L"") + Describe(node.Child(i));
  return text + L"]";
}

// Random damage to a manifest must end in a result, never a crash, and every
// reported offset must lie within the input.
TEST(XmlReader, SurvivesRandomDamage) {
  const std::string seed =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><!--c--><RootNode a='1'><mainversion> 2.1 </mainversion>"
      "<Struct><File><filename>a&amp;b\xE5\x8D\x87</filename><![CDATA[x]]><?p q?><dir/></File></Struct></RootNode>";
  // Mostly characters that mean something to the parser, plus three bytes that are invalid in
  // UTF-8 when they stand alone or out of place.
  const char pieces[] = "<>/?!-[]&;#x'\"= aCD\r\n\xFF\xE5\x8D";
  // A fixed seed makes the engine give the same numbers on each run, so a failing round can be
  // repeated. Adding, dropping or reordering a draw below changes the documents of the rounds
  // after it.
  std::mt19937 random(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes = seed;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // May equal the size, which only the insertion can use, as an append. Erasing and replacing
      // check for it and then leave the bytes as they are.
      const size_t at = random() % (bytes.size() + 1);
      // One is taken off the array's size so that the literal's closing NUL is never picked.
      const char piece = pieces[random() % (sizeof(pieces) - 1)];
      switch (random() % 3) {
        case 0:
          if (at < bytes.size()) bytes.erase(at, 1);
          break;
        case 1: bytes.insert(at, 1, piece); break;
        default:
          if (at < bytes.size()) bytes[at] = piece;
          break;
      }
    }
    const ParseResult result = Parse(bytes);
    if (!result.Ok()) {
      ASSERT_LE(result.Error().byteOffset, bytes.size()) << bytes;
    }
    // Leaving the indentation out changes nothing of whether and where a document fails.
    const ParseResult lean = ParseDocument(bytes, win::SystemCodePageDecoder(), {.keepWhitespaceBesideElements = false});
    // The option may change which text nodes the tree has, but not the verdict, so the trees
    // themselves are not compared here.
    ASSERT_EQ(lean.Ok(), result.Ok()) << bytes;
    if (!result.Ok()) {
      ASSERT_EQ(lean.Error().byteOffset, result.Error().byteOffset) << bytes;
      ASSERT_EQ(lean.Error().reason, result.Error().reason) << bytes;
    }
    // Nor does letting the bytes go, but for where a fault in the markup lies.
    const ParseResult handedOver = ParseDocumentLettingBytesGo(bytes, win::SystemCodePageDecoder());
    ASSERT_EQ(handedOver.Ok(), result.Ok()) << bytes;
    if (!result.Ok()) {
      ASSERT_EQ(handedOver.Error().reason, result.Error().reason) << bytes;
      // An offset of 0 is accepted beside the true one because a markup fault can no longer be
      // placed once its bytes are gone; the reason must be the same in either case.
      ASSERT_TRUE(handedOver.Error().byteOffset == result.Error().byteOffset || handedOver.Error().byteOffset == 0)
          << bytes;
    } else {
      ASSERT_EQ(Describe(handedOver.Value().Root()), Describe(result.Value().Root())) << bytes;
    }
  }
}

// Elements with one child and no attribute are kept more compactly than the
// others; every shape reads the same through the tree.
TEST(XmlReader, ReadsElementsOfEveryShapeAlike) {
  // Gives each document with its tree as Describe writes it, covering no child, one child of
  // various kinds, several children, and attributes with and without children.
  struct Case {
    const char* document;
    const wchar_t* tree;
  };
  // Rows with attributes expect the same string as they would without them, since Describe leaves
  // attributes out; the checks after the loop read them directly.
  const Case cases[] = {
      {"<a/>", L"a[]"},
      {"<a></a>", L"a[]"},
      {"<a>t</a>", L"a[t:t]"},
      {"<a><b><c>t</c></b></a>", L"a[b[c[t:t]]]"},
      {"<a><b/><c/></a>", L"a[b[]|c[]]"},
      {"<a>t<b>u</b>v</a>", L"a[t:t|b[t:u]|t:v]"},
      {"<a><!--c--></a>", L"a[c:c]"},
      {"<a><![CDATA[d]]></a>", L"a[d:d]"},
      {"<a x='1'/>", L"a[]"},
      {"<a x='1' y='2'>t</a>", L"a[t:t]"},
      {"<a><b x='1'><c y='2'/></b></a>", L"a[b[c[]]]"},
  };
  for (const Case& c : cases) {
    const ParseResult result = Parse(c.document);
    ASSERT_TRUE(result.Ok()) << c.document;
    EXPECT_EQ(Describe(result.Value().Root()), c.tree) << c.document;
  }
  // Attributes, and a processing instruction as an only child, keep their own values.
  const ParseResult result = Parse("<r><a x='1'/><b><?p data?></b><c y='2' z='3'>t</c><d>u</d></r>");
  ASSERT_TRUE(result.Ok());
  const Node root = result.Value().Root();
  // The four children are four shapes side by side: an attribute without children, a lone
  // processing instruction, two attributes with a text, and a lone text without attributes.
  ASSERT_EQ(root.ChildCount(), 4u);
  EXPECT_EQ(root.Child(0).FindAttribute(L"x"), std::optional<std::wstring_view>(L"1"));
  ASSERT_EQ(root.Child(1).ChildCount(), 1u);
  EXPECT_EQ(root.Child(1).Child(0).Name(), L"p");
  EXPECT_EQ(root.Child(1).Child(0).Value(), L"data");
  // The element's only child has a name and a value, as an attribute has, and must not show up as
  // one.
  EXPECT_EQ(root.Child(1).AttributeCount(), 0u);
  ASSERT_EQ(root.Child(2).AttributeCount(), 2u);
  EXPECT_EQ(root.Child(2).Attribute(1).value, L"3");
  EXPECT_EQ(root.Child(2).Child(0).Value(), L"t");
  // This element has a single text and no attributes, and follows one that has two; it must report
  // none of its neighbour's.
  EXPECT_EQ(root.Child(3).AttributeCount(), 0u);
  EXPECT_EQ(root.Child(3).Child(0).Value(), L"u");
  EXPECT_EQ(root.FirstChildElement(L"d"), root.Child(3));
}

// Parses one document with and without the option and compares both trees in full, so the second
// shows what the first has left out.
TEST(XmlReader, LeavesOutWhitespaceBesideElementsWhenAsked) {
  const std::string document =
      "<r>\n  <!-- c -->\n  <a> x </a>\n  <b>  </b>\n  <c> <d/> </c>\n  text\n  <e>&#32;<f/></e><![CDATA[ ]]>\n</r>";
  const ParseResult lean = ParseDocument(document, win::SystemCodePageDecoder(), {.keepWhitespaceBesideElements = false});
  ASSERT_TRUE(lean.Ok());
  // An element anywhere under the same parent is enough. The first line break in the root stands
  // next to a comment and the last next to a CDATA section, yet both go. The space written as a
  // reference before <f/> goes too, while the blanks in <b>, which has no element inside, stay.
  EXPECT_EQ(Describe(lean.Value().Root()), L"r[c: c |a[t: x ]|b[t:  ]|c[d[]]|t:\n  text\n  |e[f[]]|d: ]")
      << "whitespace stays where no element is beside it, and in CDATA";
  const ParseResult full = Parse(document);
  ASSERT_TRUE(full.Ok());
  // With the default options the root has 12 children against 7 above: the five runs of pure
  // whitespace among them are back. The text around the word "text" is the same in both, as it is
  // not whitespace alone.
  EXPECT_EQ(Describe(full.Value().Root()),
            L"r[t:\n  |c: c |t:\n  |a[t: x ]|t:\n  |b[t:  ]|t:\n  |c[t: |d[]|t: ]|t:\n  text\n  |e[t: |f[]]|d: |t:\n]");
}

}  // namespace
}  // namespace orv::xml
