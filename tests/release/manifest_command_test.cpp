/*
 * Runs orv-release manifest over small release folders and reads the result back. The tests cover
 * what an entry holds, the order of the entries, the signature, where the sequence number comes
 * from, and which files are refused or left out. WriteManifest builds the command line they share,
 * with --first unless a test passes other sequence options, and ReadBack turns the written bytes
 * into values to compare.
 */
#include <gtest/gtest.h>

#include "base/utf.h"
#include "manifest/manifest_signature.h"
#include "release_tool.h"
#include "sample_release.h"
#include "support/temp_folder.h"
#include "win/crypto.h"
#include "win/unicode.h"

namespace orv::test {
namespace {

// The SHA-256 as hex text, widened for comparison with manifest values.
std::wstring Hex(std::string_view bytes) {
  const std::string hex = win::ToHex(*win::Sha256(bytes));
  return std::wstring(hex.begin(), hex.end());
}

// Without `sequence`, the manifest of a first release.
ToolRun WriteManifest(const std::wstring& root, const std::wstring& out, std::vector<std::wstring> extra = {},
                      std::vector<std::wstring> sequence = {L"--first"}) {
  std::vector<std::wstring> arguments{L"manifest", L"--root", root, L"--main-version", L"2.1",
                                      L"--key", TestPrivateKeyPath(), L"--out", out};
  // The sequence options are a parameter of their own because --first cannot be combined with the
  // others; an empty list leaves the choice out altogether.
  arguments.insert(arguments.end(), sequence.begin(), sequence.end());
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return RunReleaseTool(arguments);
}

TEST(ManifestCommand, ListsEveryFileSortedSignedAndTheSameOnEveryRun) {
  const TempFolder folder;
  const std::wstring root = folder / L"发布\\";
  ASSERT_TRUE(WriteSampleRelease(root));
  const ToolRun run = WriteManifest(root, folder / L"Version.xml", {L"--base-url-path", L"files/"});
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_NE(run.err.find("warning: left out \"Updater\\language\\english.ini\""), std::string::npos) << run.err;
  const std::string bytes = ReadFileBytes(folder / L"Version.xml");
  // A search from the end that may start no later than position 0 matches just at the beginning,
  // so 0 means the text starts this way.
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<RootNode>", 0), 0u) << bytes;
  EXPECT_NE(bytes.find("<filename>a&amp;b #1%&apos;s.txt</filename>"), std::string::npos) << bytes;

  const std::optional<ReadBackManifest> manifest = ReadBack(bytes);
  ASSERT_TRUE(manifest) << bytes;
  EXPECT_EQ(manifest->mainVersion, L"2.1");
  EXPECT_EQ(manifest->sequence, L"1");
  struct Expected {
    std::wstring fileName, dir, version, downAddress;
    std::string content;
  };
  // Read from the folder, as the size and digest expected below are computed from these bytes.
  const std::string app = ReadFileBytes(root + L"app.exe");
  // Sorted by relative path in UTF-16 code units; both copies of the updater
  // and the updater's folder left out.
  const Expected expected[] = {
      {L"app.exe", L"", L"1.0.0.0", L"files/app.exe", app},
      {L"lib.dll", L"", Hex("no version resource in here").substr(0, 16), L"files/lib.dll", "no version resource in here"},
      {L"readme.txt", L"", Hex("hello").substr(0, 16), L"files/readme.txt", "hello"},
      {L"a&b #1%'s.txt", L"sub\\deeper\\", Hex("escaped names").substr(0, 16), L"files/sub/deeper/a&b %231%25's.txt",
       "escaped names"},
      {L"empty.bin", L"sub\\", Hex("").substr(0, 16), L"files/sub/empty.bin", ""},
      {L"数据 文件.dat", L"sub\\", Hex("\xE6\x95\xB0\xE6\x8D\xAE").substr(0, 16), L"files/sub/数据 文件.dat",
       "\xE6\x95\xB0\xE6\x8D\xAE"},
  };
  // Stops here on a wrong count, since the loop indexes the entries by the expected table.
  ASSERT_EQ(manifest->entries.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const ReadBackEntry& entry = manifest->entries[i];
    SCOPED_TRACE(EncodeUtf8(expected[i].dir + expected[i].fileName));
    EXPECT_EQ(entry.values.fileName, expected[i].fileName);
    EXPECT_EQ(entry.values.dir, expected[i].dir);
    EXPECT_EQ(entry.values.version, expected[i].version);
    EXPECT_EQ(entry.values.downAddress, expected[i].downAddress);
    EXPECT_EQ(entry.size, std::to_wstring(expected[i].content.size()));
    EXPECT_EQ(entry.sha256, Hex(expected[i].content));
    // The joined text is empty just when all six optional values are.
    EXPECT_EQ(entry.values.plugName + entry.values.instruction + entry.values.createDate + entry.values.updateDate +
                  entry.values.plugType + entry.values.plugFileType,
              L"");
  }

  // The signature check works on the parsed document, not on the bytes, so they are parsed here.
  const xml::ParseResult parsed = xml::ParseDocument(bytes, win::SystemCodePageDecoder());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(manifest::CheckManifestSignature(parsed.Value(), TestPublicKey()), manifest::SignatureState::kValid);

  // ECDSA draws a fresh nonce for every signature: all but the signature's
  // text is the same.
  ASSERT_EQ(WriteManifest(root, folder / L"again.xml", {L"--base-url-path", L"files/"}).exitCode, 0u);
  EXPECT_EQ(WithoutSignatureText(ReadFileBytes(folder / L"again.xml")), WithoutSignatureText(bytes));
  // Shows that the helper does remove something; if it returned its input, the comparison above
  // would prove less than it seems to.
  EXPECT_NE(WithoutSignatureText(bytes), bytes);
}

TEST(ManifestCommand, TakesTheSequenceFromThePreviousManifestOrTheNumberGiven) {
  const TempFolder folder;
  const std::wstring root = folder / L"release\\";
  ASSERT_TRUE(WriteFileBytes(root + L"a.txt", "a"));
  // The blanks around 41 are deliberate: the number must be read without them, and the new
  // manifest then gets 41 + 1 = 42.
  ASSERT_TRUE(WriteFileBytes(folder / L"previous.xml",
                             "<RootNode><mainversion>2.0</mainversion><sequence> 41 </sequence><Struct/></RootNode>"));
  ASSERT_TRUE(WriteFileBytes(folder / L"unnumbered.xml", "<RootNode><mainversion>1.0</mainversion></RootNode>"));
  struct Case {
    std::vector<std::wstring> options;
    // The number is kept as text, as it is read back from the manifest. The refused
    // 99999999999999999999 is larger than the greatest unsigned 64-bit value,
    // 18446744073709551615, so it must be turned down and not wrapped round or cut.
    std::wstring sequence;  // empty: refused
    std::string refusal;    // part of the error
  };
  const std::string several = "give one of --previous, --sequence and --first, not several";
  const Case cases[] = {
      {{L"--first"}, L"1", ""},
      {{L"--sequence", L"5"}, L"5", ""},
      {{L"--previous", folder / L"previous.xml"}, L"42", ""},
      // Nothing said: a silent 1 would be refused by every installation past its first release.
      {{}, L"", "give --previous with the last release's manifest, --sequence N, or --first"},
      {{L"--previous", folder / L"unnumbered.xml"}, L"", "holds no sequence"},
      {{L"--previous", folder / L"previous.xml", L"--sequence", L"5"}, L"", several},
      {{L"--first", L"--sequence", L"1"}, L"", several},
      {{L"--previous", folder / L"previous.xml", L"--first"}, L"", several},
      {{L"--first", L"--first"}, L"", "given twice"},
      {{L"--sequence", L"-3"}, L"", "whole number"},
      {{L"--sequence", L"99999999999999999999"}, L"", "whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? std::string("no option") : EncodeUtf8(c.options.front() + L" " + c.options.back()));
    // Deleted before each run, so that the manifest of an earlier case can neither pass for this
    // one's nor hide that a refusal wrote nothing.
    const std::wstring out = folder / L"Version.xml";
    ::DeleteFileW(out.c_str());
    // The options take the place of the default --first; appended to it, the cases with another
    // option would be refused as several.
    const ToolRun run = WriteManifest(root, out, {}, c.options);
    if (c.sequence.empty()) {
      EXPECT_EQ(run.exitCode, 2u);
      EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
      EXPECT_FALSE(FileExists(out));
      continue;
    }
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    const std::optional<ReadBackManifest> manifest = ReadBack(ReadFileBytes(out));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->sequence, c.sequence);
  }
}

// Every name the updater would refuse, each on its own line with its own
// reason, and no manifest.
TEST(ManifestCommand, RefusesEveryBadNameAtOnceEachWithItsReason) {
  // One good name among three bad ones: a leading blank, and "~" with a digit once in a file name
  // and once in a folder name. A tool that stopped at the first bad name would fail the count and
  // the search for the other lines.
  const TempFolder folder;
  const std::wstring root = folder / L"release\\";
  ASSERT_TRUE(WriteFileBytes(root + L"a.txt", "a"));
  ASSERT_TRUE(WriteFileBytes(root + L" leading blank.txt", "a"));
  ASSERT_TRUE(WriteFileBytes(root + L"ORV_UP~1.EXE", "a"));
  ASSERT_TRUE(WriteFileBytes(root + L"lib~2\\x.dll", "a"));
  const std::wstring out = folder / L"Version.xml";
  const ToolRun run = WriteManifest(root, out);
  EXPECT_EQ(run.exitCode, 2u);
  EXPECT_FALSE(FileExists(out));
  EXPECT_NE(run.err.find("3 file names the updater would refuse"), std::string::npos) << run.err;
  for (const char* line : {"\" leading blank.txt\" the file name begins or ends with a blank",
                           "\"ORV_UP~1.EXE\" the file name holds \"~\" followed by a digit",
                           "\"lib~2\\x.dll\" the folder \"lib~2\" holds \"~\" followed by a digit"}) {
    EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
  }
  // The good name must not be blamed. None of the bad names contains "a.txt", so a plain search is
  // enough.
  EXPECT_EQ(run.err.find("a.txt"), std::string::npos) << run.err;
}

TEST(ManifestCommand, LeavesOutTheManifestItWritesIntoTheFolder) {
  const TempFolder folder;
  ASSERT_TRUE(WriteFileBytes(folder / L"a.txt", "a"));
  const std::wstring out = folder / L"Version.xml";
  // The second run finds the first run's Version.xml in the folder it lists, and the count must
  // still be one.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(WriteManifest(folder.Path(), out).exitCode, 0u);
    const std::optional<ReadBackManifest> manifest = ReadBack(ReadFileBytes(out));
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->entries.size(), 1u);
    EXPECT_EQ(manifest->entries[0].values.fileName, L"a.txt");
  }
}

TEST(ManifestCommand, LeavesOutAStaleVersionRecordAtTheTopWithAWarning) {
  const TempFolder folder;
  const std::wstring root = folder / L"release\\";
  ASSERT_TRUE(WriteFileBytes(root + L"a.txt", "a"));
  // Written in capitals to show that the name is matched without regard to case.
  ASSERT_TRUE(WriteFileBytes(root + L"VERSION.xml", "<RootNode><mainversion>1.0</mainversion></RootNode>"));
  // The same name in a subfolder is an ordinary file and has to be listed.
  ASSERT_TRUE(WriteFileBytes(root + L"sub\\Version.xml", "an ordinary file"));
  // Outside the release folder and under another name, so VERSION.xml is not left out merely for
  // being the output file.
  const std::wstring out = folder / L"signed.xml";
  const ToolRun run = WriteManifest(root, out);
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_NE(run.err.find("warning: left out \"VERSION.xml\": the updater writes the installation's version record"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("sub\\Version.xml"), std::string::npos) << run.err;
  const std::optional<ReadBackManifest> manifest = ReadBack(ReadFileBytes(out));
  ASSERT_TRUE(manifest);
  ASSERT_EQ(manifest->entries.size(), 2u);
  // The folder value ends with a backslash, so joining the two gives the relative path.
  EXPECT_EQ(manifest->entries[0].values.dir + manifest->entries[0].values.fileName, L"a.txt");
  EXPECT_EQ(manifest->entries[1].values.dir + manifest->entries[1].values.fileName, L"sub\\Version.xml");

  // What the manifest left out is not missing from it.
  const ToolRun verified = RunReleaseTool(
      {L"verify", L"--manifest", out, L"--root", root, L"--public-key", TestPublicKeyPath()});
  EXPECT_EQ(verified.exitCode, 0u) << verified.out << verified.err;
}

}  // namespace
}  // namespace orv::test
