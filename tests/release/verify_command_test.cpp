/*
 * Runs orv-release verify against a signed sample release and checks its exit code and report.
 * SignedRelease builds the folder and its manifest with the tool's own manifest command, so verify
 * is tested on what that command really writes. The tests then leave the release alone, change one
 * thing in it, or place the manifest inside the folder. Exit code 0 stands for a match and 1 for a
 * difference, which the report on standard output must name.
 */
#include <gtest/gtest.h>

#include <functional>

#include "base/utf.h"
#include "release_tool.h"
#include "sample_release.h"
#include "support/signed_release.h"
#include "support/temp_folder.h"

namespace orv::test {
namespace {

// A signed sample release: the folder and its manifest beside it.
class SignedRelease {
 public:
  // EXPECT is used because the fatal ASSERT macros return from the function and cannot be used in
  // a constructor. After a failure here the test goes on with an incomplete release, so the first
  // message is the one to read.
  SignedRelease() {
    EXPECT_TRUE(WriteSampleRelease(Root()));
    const ToolRun run = RunReleaseTool({L"manifest", L"--root", Root(), L"--main-version", L"2.1", L"--first",
                                        L"--key", TestPrivateKeyPath(), L"--out", Manifest()});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
  }
  // Ends in a backslash, so the tests append relative names directly. The manifest lies outside
  // this folder and is not among the files compared.
  std::wstring Root() const { return folder_ / L"release\\"; }
  std::wstring Manifest() const { return folder_ / L"Version.xml"; }
  ToolRun Verify(const std::wstring& publicKey = TestPublicKeyText()) const {
    return RunReleaseTool({L"verify", L"--manifest", Manifest(), L"--root", Root(), L"--public-key", publicKey});
  }

 private:
  TempFolder folder_;
};

// The option --public-key takes either the base64 text or the path of a key file, and both must
// lead to the same result.
TEST(VerifyCommand, PassesOnTheUntouchedReleaseWithTheKeyAsTextOrAsFile) {
  const SignedRelease release;
  for (const std::wstring& key : {TestPublicKeyText(), TestPublicKeyPath()}) {
    const ToolRun run = release.Verify(key);
    EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
    EXPECT_NE(run.out.find("OK"), std::string::npos) << run.out;
  }
}

TEST(VerifyCommand, FailsAndNamesWhatDiffers) {
  using Change = std::function<void(const SignedRelease&)>;
  // Replaces the first occurrence without signing again. ASSERT_NE leaves only this lambda when
  // the text is not found; the test then carries on with an unchanged manifest and fails on the
  // exit code as well.
  const auto editManifest = [](const SignedRelease& r, const std::string& from, const std::string& to) {
    std::string bytes = ReadFileBytes(r.Manifest());
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    WriteFileBytes(r.Manifest(), bytes.replace(at, from.size(), to));
  };
  struct Case {
    const char* name;
    Change change;
    std::string expected;  // the start of the report's one line
  };
  // Most cases give just the start of the line. The one for the edited manifest ends in a line
  // feed and so fixes the whole message, including the advice to sign again. The escapes in the
  // size case are the UTF-8 bytes of the file's Chinese name, as the report is UTF-8.
  const Case cases[] = {
      {"content, same size", [](const SignedRelease& r) { WriteFileBytes(r.Root() + L"readme.txt", "hellO"); },
       "changed: readme.txt"},
      {"size", [](const SignedRelease& r) { WriteFileBytes(r.Root() + L"sub\\数据 文件.dat", "longer now"); },
       "changed: sub\\\xE6\x95\xB0\xE6\x8D\xAE \xE6\x96\x87\xE4\xBB\xB6.dat"},
      {"file removed", [](const SignedRelease& r) { ::DeleteFileW((r.Root() + L"lib.dll").c_str()); },
       "missing: lib.dll"},
      {"file added", [](const SignedRelease& r) { WriteFileBytes(r.Root() + L"sub\\new.txt", "new"); },
       "not in the manifest: sub\\new.txt"},
      {"manifest edited",
       [&](const SignedRelease& r) { editManifest(r, "<mainversion>2.1<", "<mainversion>2.2<"); },
       "signature: does not verify under the public key: it was signed with another key, or edited after signing; "
       "a manifest edited after signing must be signed again with orv-release sign\n"},
      {"a text nobody signed", [&](const SignedRelease& r) { editManifest(r, "<plugname/>", "<plugname>x</plugname>"); },
       "signature: does not verify"},
      {"signature removed",
       [](const SignedRelease& r) {
         std::string bytes = ReadFileBytes(r.Manifest());
         const size_t open = bytes.find("<signature>");
         // Removes the element with its closing tag, whose length is 12; the blanks and the line
         // break around it stay.
         WriteFileBytes(r.Manifest(), bytes.erase(open, bytes.find("</signature>") + 12 - open));
       },
       "signature: missing"},
      {"a comment added", [&](const SignedRelease& r) { editManifest(r, "<Struct>", "<Struct><!-- x -->"); },
       "signature: the updater refuses this manifest: it holds a comment in Struct, which no signature covers"},
      {"an attribute added", [&](const SignedRelease& r) { editManifest(r, "<File>", "<File id=\"1\">"); },
       "signature: the updater refuses this manifest: it holds an attribute id on entry 1"},
      {"signed in the older form",
       [](const SignedRelease& r) {
         std::string bytes = ReadFileBytes(r.Manifest());
         const size_t open = bytes.find("  <signature>");
         // Takes out the signature together with its two blanks of indentation and its line end,
         // up to </RootNode>, so that the text is unsigned again before it is signed in the older
         // form.
         bytes.erase(open, bytes.find("</RootNode>") - open);
         WriteFileBytes(r.Manifest(), SignManifestTextInOlderForm(bytes));
       },
       "signature: in the older form orv-manifest-1"},
      {"a signed entry outside the folder",
       [](const SignedRelease& r) {
         std::string bytes = ReadFileBytes(r.Manifest());
         const size_t open = bytes.find("  <signature>");
         bytes.erase(open, bytes.find("</RootNode>") - open);
         // The entry goes right behind "<Struct>", 8 characters long. The manifest is signed after
         // this change, so the signature holds and the report must come from the check of the
         // entry's place.
         bytes.insert(bytes.find("<Struct>") + 8, "<File><dir>..\\</dir><filename>evil.dll</filename>"
                                                  "<downaddress>x</downaddress><size>1</size><sha256>" +
                                                      Sha256Hex("a") + "</sha256></File>");
         WriteFileBytes(r.Manifest(), SignManifestText(bytes));
       },
       "refused by the updater: ..\\evil.dll (the folder \"..\" is \"..\", which leads out of the installation folder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a release of its own, since its change would otherwise still be there for the
    // next one.
    const SignedRelease release;
    c.change(release);
    const ToolRun run = release.Verify();
    EXPECT_EQ(run.exitCode, 1u) << run.err;
    // rfind with position 0 tests whether the report starts with the text. Together with the count
    // of line feeds below, this shows that one change gives one line, with no further messages
    // caused by it.
    EXPECT_EQ(run.out.rfind(c.expected, 0), 0u) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << "only what differs:\n" << run.out;
  }
}

// The manifest's own file in the release folder is not a file the release
// lacks, whatever its name; neither is the updater.
TEST(VerifyCommand, IgnoresTheUpdaterAndAManifestInsideTheFolder) {
  for (const wchar_t* name : {L"Version.xml", L"release-2.0.xml", L"sub\\Version.xml"}) {
    SCOPED_TRACE(EncodeUtf8(name));
    const TempFolder folder;
    ASSERT_TRUE(WriteFileBytes(folder / L"a.txt", "a"));
    ASSERT_TRUE(WriteFileBytes(folder / L"tools\\orv_update.exe", "never replaced"));
    // The folder must exist beforehand for the third name, which puts the manifest into it.
    ASSERT_TRUE(CreateFolders(folder / L"sub\\"));
    const std::wstring manifest = folder / name;
    ASSERT_EQ(RunReleaseTool({L"manifest", L"--root", folder.Path(), L"--main-version", L"1", L"--first", L"--key",
                              TestPrivateKeyPath(), L"--out", manifest})
                  .exitCode,
              0u);
    const ToolRun run = RunReleaseTool(
        {L"verify", L"--manifest", manifest, L"--root", folder.Path(), L"--public-key", TestPublicKeyPath()});
    EXPECT_EQ(run.exitCode, 0u) << run.out;
    // The folder holds three files by now: a.txt, the updater and the manifest. Only a.txt counts,
    // so the updater is left out in a subfolder and in lower case too.
    EXPECT_NE(run.out.find("all 1 files match"), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace orv::test
