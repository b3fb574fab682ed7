/*
 * Runs orv-release sign as a separate process on manifests built in memory and judges what it
 * writes, both as bytes and through the manifest library's own signature check. HandWritten builds
 * the text, Sign puts it in a temporary folder, runs the tool and hands back the run with the
 * output's bytes, and Check and SignatureOf look at the signature in them. Signing is expected to
 * end with exit code 0 and to disturb nothing around the signature. A refusal is expected to end
 * with exit code 2, and no signed file may appear. The expiry test at the end signs through a
 * lambda of its own, because it passes one more option and reuses one folder for several runs.
 */
#include <gtest/gtest.h>

#include "base/utc_time.h"
#include "base/utf.h"
#include "manifest/manifest_signature.h"
#include "release_tool.h"
#include "sample_release.h"
#include "support/encoded_text.h"
#include "support/temp_folder.h"
#include "win/crypto.h"
#include "win/unicode.h"

namespace orv::test {
namespace {

// Hex digits are ASCII, so widening them one char at a time gives the right wide text. The hash
// result is dereferenced unchecked, so a failed hash is not reported as a test failure here.
std::wstring Sha(std::string_view bytes) {
  const std::string hex = win::ToHex(*win::Sha256(bytes));
  return std::wstring(hex.begin(), hex.end());
}

// A manifest as a publisher writes it by hand: CRLF line ends, tabs, the
// elements in an order of their own. `rootEnd` comes just before </RootNode>.
std::wstring HandWritten(const std::wstring& declaration, const std::wstring& rootEnd = L"",
                         const std::wstring& firstEntry = L"") {
  // The entry for 客户端.dll is always present and comes last. `firstEntry` is the inside of one File
  // element and goes in front of it, so a test's own entry is entry 1 and the fixed one entry 2.
  // As the text is pasted in unescaped, a caller can also close and reopen File within it to add
  // several entries.
  return declaration +
         L"\r\n<RootNode>\r\n"
         L"\t<sequence>12</sequence>\r\n\t<mainversion>3.0</mainversion>\r\n\t<Struct>\r\n" +
         (firstEntry.empty() ? L"" : L"\t\t<File>" + firstEntry + L"</File>\r\n") +
         L"\t\t<File><dir>插件\\</dir><filename>客户端.dll</filename><version>3.0.0.1</version>"
         L"<downaddress>plug/客户端.dll</downaddress><size>1</size><sha256>" +
         Sha("a") + L"</sha256><plugname>界面</plugname></File>\r\n\t</Struct>\r\n" + rootEnd + L"</RootNode>\r\n";
}

// One run of the tool together with the output file's bytes, read after the run ended. The bytes
// mean something only when the exit code is 0.
struct Signed {
  ToolRun run;
  std::string bytes;
};

// The input's name is not ASCII, so each call also passes such a path through the command line.
// Tests of refusals compare the folder's listing with this one name, so a change of name here must
// be made there too.
Signed Sign(const TempFolder& folder, const std::string& input) {
  const std::wstring in = folder / L"手写.xml";
  const std::wstring out = folder / L"signed.xml";
  ::DeleteFileW(out.c_str());
  // The output was deleted first, so whatever is read back below comes from this run and not from
  // an earlier one in the same folder.
  WriteFileBytes(in, input);
  Signed result{RunReleaseTool({L"sign", L"--in", in, L"--key", TestPrivateKeyPath(), L"--out", out}), {}};
  result.bytes = ReadFileBytes(out);
  return result;
}

// Replaces the first occurrence only. When `from` is absent the test is marked as failed and the
// text comes back unchanged, so a case whose pattern no longer fits HandWritten shows up as such
// and not just as a puzzling answer from the tool.
std::string Changed(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Bytes that do not parse count as kMissing. A test that expects kValid or kInvalid therefore also
// proves that the document is still well-formed.
manifest::SignatureState Check(const std::string& bytes) {
  const xml::ParseResult parsed = xml::ParseDocument(bytes, win::SystemCodePageDecoder());
  if (!parsed) return manifest::SignatureState::kMissing;
  return manifest::CheckManifestSignature(parsed.Value(), TestPublicKey());
}

// Plain text search: it takes the first opening and the first closing tag, wherever they stand,
// and 11 is the length of "<signature>". It suits only documents in which no entry, CDATA section
// or comment holds such a tag earlier; a self-closed element is not found and gives an empty text.
std::string SignatureOf(const std::string& bytes) {
  const size_t open = bytes.find("<signature>");
  const size_t close = bytes.find("</signature>");
  return open == std::string::npos || close == std::string::npos ? "" : bytes.substr(open + 11, close - open - 11);
}

// Each case declares an encoding and is stored in the matching form. The names in it are Chinese,
// so a tool that wrote the file anew in another encoding would fail the comparison of bytes.
TEST(SignCommand, InsertsAVerifyingSignatureAndKeepsEveryOtherByte) {
  struct Case {
    const char* name;
    std::wstring declaration;
    TextFileForm form;
  };
  const Case cases[] = {
      {"UTF-8", L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", TextFileForm::kUtf8},
      {"GB2312", L"<?xml version=\"1.0\" encoding=\"gb2312\"?>", TextFileForm::kGbk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    const std::string input = EncodeTextFile(HandWritten(c.declaration), c.form);
    const Signed result = Sign(folder, input);
    ASSERT_EQ(result.run.exitCode, 0u) << result.run.err;
    EXPECT_EQ(Check(result.bytes), manifest::SignatureState::kValid);
    const std::string signature = SignatureOf(result.bytes);
    ASSERT_EQ(signature.size(), 88u) << result.bytes;  // base64 of 64 bytes
    // The signature is taken from the output, as Check has already shown it to verify. What the
    // comparison pins down is the rest: the new element stands just before </RootNode>, indented
    // by two blanks and ended by CRLF, and all bytes of the input are kept.
    std::string expected = input;
    expected.insert(expected.find("</RootNode>"), "  <signature>" + signature + "</signature>\r\n");
    EXPECT_EQ(result.bytes, expected);
    // Reading the signed file back shows that the name still decodes to the same characters in
    // both encodings.
    const std::optional<ReadBackManifest> manifest = ReadBack(result.bytes);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->entries.at(0).values.fileName, L"客户端.dll");
  }
}

// The old element may hold text, be self-closed or hold only a line break. In each form the
// complete new element takes its place, and the tab before it and the CRLF after it stay.
TEST(SignCommand, ReplacesAnExistingSignature) {
  const std::wstring declaration = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  for (const std::wstring& old : {std::wstring(L"<signature>c2lnbmVkIGJ5IHNvbWVib2R5IGVsc2U=</signature>"),
                                  std::wstring(L"<signature/>"), std::wstring(L"<signature>\r\n</signature>")}) {
    SCOPED_TRACE(EncodeUtf8(old));
    const TempFolder folder;
    const std::string input = EncodeUtf8(HandWritten(declaration, L"\t" + old + L"\r\n"));
    const Signed result = Sign(folder, input);
    ASSERT_EQ(result.run.exitCode, 0u) << result.run.err;
    EXPECT_EQ(Check(result.bytes), manifest::SignatureState::kValid);
    std::string expected = input;
    const size_t at = expected.find(EncodeUtf8(old));
    // `old` is wide text while `expected` is UTF-8. Its length can serve for both only because the
    // three samples are pure ASCII, one byte for each character; a sample with other characters
    // would need its encoded length.
    expected.replace(at, old.size(), "<signature>" + SignatureOf(result.bytes) + "</signature>");
    EXPECT_EQ(result.bytes, expected);
  }
}

// A search for the text "<signature>" would go wrong here: the first document has one inside CDATA
// and one inside an entry before the place where the release's own belongs. The second has two
// directly under RootNode, of which the first is replaced and the later one is kept as ordinary
// content.
TEST(SignCommand, FindsItsPlaceAmongMarkupThatLooksLikeTags) {
  const std::string entry = "<Struct><File><filename>a.txt</filename><downaddress>a.txt</downaddress><size>1</size>"
                            "<sha256>" + EncodeUtf8(Sha("a")) + "</sha256><signature>of the entry, not the release</signature>"
                            "</File></Struct>";
  // "@" marks where the signature's text must appear.
  const std::string cases[] = {
      "<RootNode><sequence>1</sequence><mainversion><![CDATA[1</mainversion><signature>]]></mainversion>" + entry +
          "<signature>@</signature></RootNode>",
      "<RootNode><sequence>1</sequence><signature>@</signature><mainversion>1</mainversion>" + entry +
          "<signature>second, signed like any other element</signature></RootNode>",
  };
  // The cases are written as the wanted output, and the input is derived from them by taking out
  // the "@" and then either filling in an old signature or removing the element.
  for (const std::string& expected : cases) {
    SCOPED_TRACE(expected);
    const TempFolder folder;
    const size_t at = expected.find('@');
    std::string input = expected;
    input.erase(at, 1);
    if (input.find("<signature>second") != std::string::npos) {
      input.replace(input.find("<signature>") + 11, 0, "old text");  // the first one is replaced
    } else {
      // 23 is the length of "<signature></signature>", 11 + 12. The search runs from the end so
      // that it meets the release's element. This document has no line breaks, and the tool is
      // expected to add the element without indentation or line break, unlike in the CRLF document
      // of the first test.
      input.erase(input.rfind("<signature></signature>"), 23);  // the signature is new
    }
    const Signed result = Sign(folder, input);
    ASSERT_EQ(result.run.exitCode, 0u) << result.run.err;
    EXPECT_EQ(Check(result.bytes), manifest::SignatureState::kValid);
    std::string signedExpected = expected;
    // Everything before `at` must be unchanged, so the 88 characters of the signature start at the
    // same offset in the output. SignatureOf cannot be used, as it would stop at the tag inside
    // the CDATA section.
    signedExpected.replace(at, 1, result.bytes.substr(at, 88));
    EXPECT_EQ(result.bytes, signedExpected);
  }
}

// The value holds a tab, a CRLF, a backslash and a blank at its end, which signing and checking
// must treat alike. Turning a single blank into a tab afterwards must break the signature, so
// white space inside a value is covered exactly and not evened out.
TEST(SignCommand, SignsValuesWithTabsLineBreaksAndBackslashesAsTheyRead) {
  const TempFolder folder;
  const std::wstring entry = L"<filename>a.dll</filename><plugname>tab\there\r\nnext line \\ end </plugname>"
                             L"<size>1</size><sha256>" + Sha("a") + L"</sha256><downaddress>x</downaddress>";
  const Signed result = Sign(folder, EncodeUtf8(HandWritten(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", L"", entry)));
  ASSERT_EQ(result.run.exitCode, 0u) << result.run.err;
  EXPECT_EQ(Check(result.bytes), manifest::SignatureState::kValid);
  std::string changed = result.bytes;
  changed.replace(changed.find("next line"), 9, "next\tline");
  EXPECT_EQ(Check(changed), manifest::SignatureState::kInvalid);
}

// Each case has one fault, and the tool must name it. Several put "/>" or "</RootNode>" inside an
// attribute, a comment or a processing instruction, where a plain search for tags would take them
// for real markup.
TEST(SignCommand, RefusesManifestsTheUpdaterCouldNotTrustOrInstall) {
  const std::wstring utf8 = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  // What an entry needs besides its name and folder. The cases about names add it so that size,
  // digest and address give no reason for refusal; those about size or sha256 spell these out
  // themselves.
  const std::wstring good = L"<size>1</size><sha256>" + Sha("a") + L"</sha256><downaddress>x</downaddress>";
  const std::string handWritten = EncodeUtf8(HandWritten(utf8));
  // Two entries are needed for the case with text between them, because its pattern spans the end
  // of one File and the start of the next.
  const std::string twoEntries = EncodeUtf8(HandWritten(utf8, L"", L"<filename>b.dll</filename>" + good));
  struct Case {
    const char* name;
    std::string input;
    std::string reason;  // part of the error
  };
  const Case cases[] = {
      {"a comment before RootNode", Changed(handWritten, "<RootNode>", "<!-- release 3.0 -->\r\n<RootNode>"),
       "a comment before RootNode, which no signature covers"},
      {"a comment that looks like the end", Changed(handWritten, "<Struct>", "<Struct><!-- </RootNode> -->"),
       "a comment in Struct"},
      {"a processing instruction after RootNode", handWritten + "<?note </RootNode>?>",
       "a processing instruction after RootNode"},
      {"an attribute", Changed(handWritten, "<RootNode>", "<RootNode note=\"a/>\">"), "an attribute note on RootNode"},
      {"text between entries", Changed(twoEntries, "</File>\r\n\t\t<File>", "</File>\r\n\t\tx\r\n<File>"),
       "text in Struct"},
      {"an element inside a value", Changed(handWritten, "<plugname>", "<plugname><b/>"), "entry 1 cannot be read"},
      {"dir outside", EncodeUtf8(HandWritten(utf8, L"", L"<dir>..\\</dir><filename>evil.dll</filename>" + good)),
       "leads out of the installation folder"},
      {"drive in the name", EncodeUtf8(HandWritten(utf8, L"", L"<filename>c:evil.dll</filename>" + good)),
       "holds \":\""},
      {"no sha256",
       EncodeUtf8(HandWritten(utf8, L"", L"<filename>a.dll</filename><size>1</size><downaddress>x</downaddress>")),
       "sha256"},
      {"upper-case sha256",
       EncodeUtf8(HandWritten(utf8, L"",
                              L"<filename>a.dll</filename><size>1</size><downaddress>x</downaddress><sha256>" +
                                  std::wstring(64, L'A') + L"</sha256>")),
       "sha256"},
      {"size in words",
       EncodeUtf8(HandWritten(utf8, L"",
                              L"<filename>a.dll</filename><size>one</size><downaddress>x</downaddress><sha256>" +
                                  Sha("a") + L"</sha256>")),
       "size"},
      {"a patch without its from",
       EncodeUtf8(HandWritten(utf8, L"", L"<filename>a.dll</filename>" + good + L"<patch1>a.p</patch1><patch1size>1</patch1size>"
                                         L"<patch1sha256>" + Sha("p") + L"</patch1sha256>")),
       "patch1, patch1size, patch1sha256 and patch1from go together"},
      {"sequence in words", EncodeUtf8(L"<RootNode><sequence>next</sequence><mainversion>1</mainversion></RootNode>"),
       "sequence"},
      {"not well-formed", EncodeUtf8(HandWritten(utf8)).substr(0, 200), "not well-formed"},
      {"no RootNode", "<Manifest><mainversion>1</mainversion></Manifest>", "RootNode"},
      {"UTF-16", EncodeTextFile(HandWritten(L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"), TextFileForm::kUtf16LeBom),
       "UTF-16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    const Signed result = Sign(folder, c.input);
    EXPECT_EQ(result.run.exitCode, 2u);
    EXPECT_NE(result.run.err.find(c.reason), std::string::npos) << result.run.err;
    // Only the input may be left: neither a signed file nor a temporary one.
    EXPECT_EQ(FolderListing(folder.Path()), std::vector<std::wstring>{L"手写.xml"});
  }
}

// Names Windows reads as another file or a device, places outside the
// installation, and the updater's folder: the updater would not install them,
// so the tool does not sign them, and says for each what is wrong with it.
TEST(SignCommand, RefusesEveryNameTheUpdaterWouldRefuseEachWithItsReason) {
  const std::wstring utf8 = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  struct Case {
    std::wstring fileName;
    std::wstring dir;
    std::string reason;  // part of the error
  };
  // These hold the wording shared by several cases. A case puts the part at fault in front, the
  // file name or the quoted folder, so the test also checks which of the two the tool blames.
  const std::string stripped = "ends in \".\" or a blank, which Windows strips";
  const std::string device = "is a device name";
  const std::string shortName = "the mark of a short 8.3 name";
  const std::string unended = "has a folder that does not end in \"\\\"";
  // Folder and name are joined as they stand, which is why a folder without its closing backslash
  // is refused: "lib" and "a.dll" would give "liba.dll", and "Updater\Orv_" with "Update.exe"
  // gives "Updater\Orv_Update.exe", a place that neither value shows by itself.
  const Case cases[] = {
      {L"Orv_Update.exe.", L"", "the file name " + stripped},
      {L"a.dll...", L"", "the file name " + stripped},
      {L"a.dll", L"lib.\\", "the folder \"lib.\" " + stripped},
      {L"a.dll", L"lib \\", "the folder \"lib \" " + stripped},
      {L"a.dll", L".\\Updater\\", "the folder \".\" is \".\", the folder itself"},
      {L"evil.dll", L"..\\", "the folder \"..\" is \"..\", which leads out of the installation folder"},
      {L"NUL", L"", "the file name " + device},
      {L"con.txt", L"", "the file name " + device},
      {L"NUL .txt", L"", "the file name " + device},
      {L"com1.dll", L"", "the file name " + device},
      {L"LPT\u00B9", L"", "the file name " + device},
      {L"a.dll", L"aux\\", "the folder \"aux\" " + device},
      {L"ORV_UP~1.EXE", L"", "the file name holds \"~\" followed by a digit, " + shortName},
      {L"a.dll", L"PROGRA~1\\", "the folder \"PROGRA~1\" holds \"~\" followed by a digit"},
      {L"c:evil.dll", L"", "holds \":\" (a drive or an alternate data stream)"},
      {L"a.dll", L"\\abs\\", "begins with \"\\\" (an absolute path)"},
      {L"a.dll", L"lib\\\\x\\", "has an empty folder name"},
      {L"Update.exe", L"Updater\\Orv_", unended},
      {L"a.dll", L"lib", unended},
      {L"a.dll", L"Updater\\", "lies in the updater's own folder Updater\\"},
      {L"english.ini", L"updater/language/", "lies in the updater's own folder"},
  };
  // Gives the inside of a File element, without the tags around it, as HandWritten expects it.
  // Everything but folder and name is valid, so only these can be refused.
  const auto entryOf = [](const Case& c) {
    return L"<dir>" + c.dir + L"</dir><filename>" + c.fileName + L"</filename>" + L"<size>1</size><sha256>" +
           Sha("a") + L"</sha256><downaddress>x</downaddress>";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(EncodeUtf8(c.dir + L"|" + c.fileName));
    const TempFolder folder;
    const Signed result = Sign(folder, EncodeUtf8(HandWritten(utf8, L"", entryOf(c))));
    EXPECT_EQ(result.run.exitCode, 2u);
    EXPECT_NE(result.run.err.find(c.reason), std::string::npos) << result.run.err;
    EXPECT_EQ(FolderListing(folder.Path()), std::vector<std::wstring>{L"手写.xml"});
  }
  // All of them in one manifest: each is reported on its own line with its own reason.
  {
    std::wstring entries;
    // HandWritten supplies the first <File> and the last </File>, so only the tags between two
    // entries are added here. The entries keep the order of `cases`, with the fixed valid entry
    // after them.
    for (const Case& c : cases) entries += (entries.empty() ? L"" : L"</File><File>") + entryOf(c);
    const TempFolder folder;
    const Signed result = Sign(folder, EncodeUtf8(HandWritten(utf8, L"", entries)));
    EXPECT_EQ(result.run.exitCode, 2u);
    for (size_t i = 0; i < std::size(cases); ++i) {
      // Entries are numbered from 1 in the report, so cases[0] is looked up as "entry 1
      // (Orv_Update.exe.) ". The number is needed because several cases share the name a.dll.
      const std::string head =
          "entry " + std::to_string(i + 1) + " (" + EncodeUtf8(cases[i].dir + cases[i].fileName) + ") ";
      const size_t at = result.run.err.find(head);
      ASSERT_NE(at, std::string::npos) << head << "\n" << result.run.err;
      // Cuts out this entry's line, so a reason printed for another entry cannot satisfy the
      // check.
      const std::string line = result.run.err.substr(at, result.run.err.find('\n', at) - at);
      EXPECT_NE(line.find(cases[i].reason), std::string::npos) << line;
    }
  }
  // Ordinary names alike stay signable.
  for (const wchar_t* fileName : {L"nul-free.dll", L"console.dll", L"a.b.dll", L"com10.dll"}) {
    SCOPED_TRACE(EncodeUtf8(fileName));
    const TempFolder folder;
    // The folder "lib~x" has a letter after "~", so it does not count as a short name, just as
    // "com10" and "nul-free" are not device names although they begin like one.
    const std::wstring entry = std::wstring(L"<dir>lib~x\\</dir><filename>") + fileName + L"</filename>" +
                               L"<size>1</size><sha256>" + Sha("a") + L"</sha256><downaddress>x</downaddress>";
    EXPECT_EQ(Sign(folder, EncodeUtf8(HandWritten(utf8, L"", entry))).run.exitCode, 0u);
  }
}

TEST(SignCommand, RefusesAManifestWithoutSequence) {
  // The updater refuses such a release: an older one could not be told from a newer one.
  const TempFolder folder;
  // The empty Struct has no entries that could be refused, which leaves the absent sequence as the
  // reason to look for.
  const Signed result = Sign(folder, "<RootNode><mainversion>1</mainversion><Struct/></RootNode>");
  EXPECT_EQ(result.run.exitCode, 2u);
  EXPECT_NE(result.run.err.find("no sequence"), std::string::npos) << result.run.err;
  EXPECT_EQ(FolderListing(folder.Path()), std::vector<std::wstring>{L"手写.xml"});
}

}  // namespace
}  // namespace orv::test

namespace orv::test {
namespace {

// --expires-in sets the expiry the signature then covers, replacing one there
// already (a publisher re-signs before the old one passes); a malformed
// duration writes nothing.
TEST(SignExpiry, SetsOrRenewsTheSignedExpiryAndRefusesAMalformedDuration) {
  const TempFolder folder;
  const std::wstring in = folder / L"in.xml";
  const std::wstring out = folder / L"out.xml";
  // Deleting the output before each run matters for the malformed durations below: the last good
  // run leaves a signed file behind, and FileExists would find it.
  const auto sign = [&](const std::string& input, const std::wstring& duration) {
    ::DeleteFileW(out.c_str());
    WriteFileBytes(in, input);
    return RunReleaseTool({L"sign", L"--in", in, L"--key", TestPrivateKeyPath(), L"--out", out, L"--expires-in",
                           duration});
  };
  const std::string plain = EncodeUtf8(HandWritten(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  const std::string stale = EncodeUtf8(HandWritten(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                                   L"\t<expires>2020-01-01T00:00:00Z</expires>\r\n"));
  // `plain` has no expiry, so the element must be added; `stale` has one that has passed, which
  // must be replaced.
  for (const std::string& input : {plain, stale}) {
    // The tool reads the clock itself, somewhere between `before` and `after`. The expiry must
    // therefore lie 30 * 86400 = 2592000 seconds after some moment in that span, and an exact
    // comparison would fail whenever a second ticks over.
    const std::int64_t before = UtcNow();
    const ToolRun run = sign(input, L"30d");
    ASSERT_EQ(run.exitCode, 0u);
    const std::int64_t after = UtcNow();
    const std::string bytes = ReadFileBytes(out);
    EXPECT_EQ(Check(bytes), manifest::SignatureState::kValid);
    const size_t at = bytes.find("<expires>");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.find("<expires>", at + 1), std::string::npos) << "one expiry, renewed in place";
    // "<expires>" has 9 characters and a time such as 2020-01-01T00:00:00Z has 20.
    const std::string text = bytes.substr(at + 9, 20);
    const std::optional<std::int64_t> expires = ReadUtcTime(std::wstring(text.begin(), text.end()));
    ASSERT_TRUE(expires) << text;
    EXPECT_GE(*expires, before + 30 * 86400);
    EXPECT_LE(*expires, after + 30 * 86400);
    EXPECT_NE(run.out.find(", expires " + text + "\n"), std::string::npos) << "the new expiry is said: " << run.out;
  }
  // No unit, an unknown unit, zero, a negative number, a number of days above what is accepted,
  // and a unit without a number.
  for (const wchar_t* bad : {L"30", L"30x", L"0d", L"-1d", L"3654d", L"d"}) {
    EXPECT_EQ(sign(plain, bad).exitCode, 2u) << bad;
    EXPECT_FALSE(FileExists(out)) << bad;
  }
}

}  // namespace
}  // namespace orv::test
