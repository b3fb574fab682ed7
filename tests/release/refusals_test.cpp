/*
 * Checks the command line of orv-release from the user's side: the help text, and a table of
 * faulty calls to its four commands. The refusal test first lays out the bad inputs in a temporary
 * folder, then runs each call and looks for status 2, the reason on standard error and an output
 * folder that is still empty.
 */
#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/utf.h"
#include "release_tool.h"
#include "support/temp_folder.h"

namespace orv::test {
namespace {

TEST(ReleaseTool, HelpPrintsTheUsageOfEveryCommand) {
  const ToolRun run = RunReleaseTool({L"--help"});
  EXPECT_EQ(run.exitCode, 0u);
  for (const char* usage : {"orv-release keygen --out KEYFILE", "orv-release manifest --root FOLDER",
                            "orv-release verify --manifest MANIFEST", "orv-release sign --in MANIFEST"}) {
    EXPECT_NE(run.out.find(usage), std::string::npos) << run.out;
  }
}

// Every refusal: status 2, the reason on standard error, and nothing written.
TEST(ReleaseTool, RefusesBadInputAndLeavesNoOutput) {
  const TempFolder folder;
  const std::wstring root = folder / L"release\\";
  const std::wstring out = folder / L"out\\";
  const std::wstring manifestOut = out + L"Version.xml";
  ASSERT_TRUE(WriteFileBytes(root + L"a.txt", "a"));
  // Created beforehand and left empty, so that anything found in it later was written by one of
  // the runs.
  ASSERT_TRUE(CreateFolders(out));
  ASSERT_TRUE(WriteFileBytes(folder / L"garbled.private", "not a key at all"));
  ASSERT_TRUE(WriteFileBytes(folder / L"zero.private", EncodeBase64(std::string(96, '\0'))));
  // mainversion is never closed, so this is not well-formed XML.
  ASSERT_TRUE(WriteFileBytes(folder / L"bad.xml", "<RootNode><mainversion>1</RootNode>"));
  // A hand-written release that would replace the installation's version record.
  ASSERT_TRUE(WriteFileBytes(folder / L"record.xml",
                             "<RootNode><mainversion>1</mainversion><sequence>1</sequence><Struct><File>"
                             "<filename>version.XML</filename><downaddress>Version.xml</downaddress><size>1</size>"
                             "<sha256>ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb</sha256>"
                             "</File></Struct></RootNode>"));
  // The blank comes after the backslash and belongs to the file name, not to the folder.
  ASSERT_TRUE(WriteFileBytes(folder / L"blank\\ leading blank.txt", "a"));
  // A legal long name that Windows may also read as the short name of another file.
  ASSERT_TRUE(WriteFileBytes(folder / L"short\\ORV_UP~1.EXE", "a"));
  ASSERT_TRUE(WriteFileBytes(folder / L"published\\a.txt", "a"));
  // A usable key, so the refusal can come just from where it lies: in a folder whose files are
  // meant for publication.
  ASSERT_TRUE(WriteFileBytes(folder / L"published\\release.private", ReadFileBytes(TestPrivateKeyPath())));

  // Completes a manifest command in which the release folder and the key are the two things that
  // vary, so a refusal can be traced to one of them.
  const auto manifest = [&](const std::wstring& from, const std::wstring& key) {
    return std::vector<std::wstring>{L"manifest", L"--root", from, L"--main-version", L"1", L"--first", L"--key", key,
                                     L"--out", manifestOut};
  };
  struct Case {
    std::vector<std::wstring> arguments;
    std::string reason;
  };
  // Where a call has two faults, the expected reason fixes the order of the checks. bad.xml with
  // the public key AAAA must be refused for the key, and so must signing bad.xml with the garbled
  // key: keys are looked at before the manifest's XML. Outputs are placed in the watched folder,
  // including the names k and j for keygen.
  const Case cases[] = {
      {{}, "no command"},
      {{L"publish", L"--out", manifestOut}, "unknown command"},
      {{L"keygen", L"--output", out + L"k"}, "unknown option --output"},
      {{L"keygen", L"--out"}, "needs a value"},
      {{L"keygen", L"--out", out + L"k", L"--out", out + L"j"}, "given twice"},
      {{L"keygen", L"--out", out + L"k", L"--first"}, "unknown option --first"},
      {{L"manifest", L"--root", root, L"--main-version", L"1", L"--key", TestPrivateKeyPath()}, "needs --out"},
      {manifest(folder / L"missing\\", TestPrivateKeyPath()), "does not exist"},
      {manifest(root, folder / L"missing.private"), "cannot read the key file"},
      {manifest(root, folder / L"garbled.private"), "not a private key"},
      {manifest(root, TestPublicKeyPath()), "not a private key"},
      {manifest(root, folder / L"zero.private"), "could not sign"},
      {manifest(folder / L"blank\\", TestPrivateKeyPath()), "\" leading blank.txt\" the file name begins or ends with a blank"},
      {manifest(folder / L"short\\", TestPrivateKeyPath()), "\"ORV_UP~1.EXE\" the file name holds \"~\" followed by a digit"},
      {manifest(folder / L"published\\", folder / L"published\\release.private"), "inside the release folder"},
      {{L"verify", L"--manifest", folder / L"bad.xml", L"--root", root, L"--public-key", TestPublicKeyPath()},
       "not well-formed"},
      {{L"verify", L"--manifest", folder / L"bad.xml", L"--root", root, L"--public-key", L"AAAA"},
       "neither a public key"},
      {{L"sign", L"--in", folder / L"missing.xml", L"--key", TestPrivateKeyPath(), L"--out", manifestOut},
       "cannot read"},
      {{L"sign", L"--in", folder / L"bad.xml", L"--key", folder / L"garbled.private", L"--out", manifestOut},
       "not a private key"},
      {{L"sign", L"--in", folder / L"record.xml", L"--key", TestPrivateKeyPath(), L"--out", manifestOut},
       "(version.XML) names the installation's version record"},
  };
  for (const Case& c : cases) {
    // The command name alone would not tell the cases apart, as several share it, so the reason is
    // added.
    SCOPED_TRACE(c.arguments.empty() ? std::string("no arguments") : EncodeUtf8(c.arguments.front()) + " " + c.reason);
    const ToolRun run = RunReleaseTool(c.arguments);
    EXPECT_EQ(run.exitCode, 2u);
    // The reason is a part of the message, so the wording around it may change without breaking
    // the test.
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    // The folder is not emptied between cases, so a file left by one run makes the later cases
    // fail as well; the first failure reported is the one to look at.
    EXPECT_EQ(FolderListing(out), std::vector<std::wstring>{});
  }
}

}  // namespace
}  // namespace orv::test
