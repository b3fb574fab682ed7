// orv-release manifest --previous: the files the previous release shipped or
// retired that the new folder lacks are signed as retired, each version an
// installation may hold; a file that comes back is an entry again.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/utf.h"
#include "manifest/release.h"
#include "release_tool.h"
#include "support/temp_folder.h"

namespace orv::test {
namespace {

// Large enough, and alike enough between versions, that a patch is worth its bytes.
std::string Manual(unsigned version) {
  std::string text;
  for (unsigned line = 0; line < 20000; ++line) {
    text += "line " + std::to_string(line) + " of the manual " + std::to_string(line * 7919 % 1000);
    if (line % 4000 == 0) text += " as of version " + std::to_string(version);
    text += "\n";
  }
  return text;
}

class RetiredFilesTool : public ::testing::Test {
 protected:
  // Release `version` with `files`, signed against the one before it (none for the first).
  ToolRun Publish(unsigned version, const std::vector<std::pair<std::wstring, std::string>>& files) {
    const std::wstring root = Folder(version);
    for (const auto& [name, bytes] : files) EXPECT_TRUE(WriteFileBytes(root + name, bytes));
    std::vector<std::wstring> arguments{L"manifest", L"--root", root, L"--main-version", std::to_wstring(version),
                                        L"--key", TestPrivateKeyPath(), L"--out", Manifest(version)};
    if (version == 1) {
      arguments.push_back(L"--first");
    } else {
      arguments.insert(arguments.end(), {L"--previous", Manifest(version - 1), L"--patch-from", Folder(version - 1)});
    }
    return RunReleaseTool(arguments);
  }
  std::wstring Folder(unsigned version) const { return folder_ / (std::to_wstring(version) + L"\\"); }
  std::wstring Manifest(unsigned version) const { return folder_ / (std::to_wstring(version) + L".xml"); }

  // The retired files of a release as the updater reads them: place and digest.
  std::vector<std::pair<std::wstring, std::string>> RetiredIn(unsigned version) {
    const manifest::ReleaseReading reading = manifest::ReadRelease(ReadFileBytes(Manifest(version)), TestTrust(), std::nullopt);
    EXPECT_TRUE(reading.release) << EncodeUtf8(reading.refusal);
    std::vector<std::pair<std::wstring, std::string>> retired;
    if (!reading.release) return retired;
    for (const manifest::RetiredFile& file : reading.release->Retired()) {
      retired.emplace_back(file.dir + file.fileName, EncodeUtf8(file.sha256));
    }
    return retired;
  }

  TempFolder folder_;
};

TEST_F(RetiredFilesTool, RetiresWhatTheFolderLacksCarriesItForwardAndDropsWhatComesBack) {
  using Retired = std::vector<std::pair<std::wstring, std::string>>;
  ASSERT_EQ(Publish(1, {{L"app.exe", "app 1"}, {L"plugins\\old.dll", "old plugin"}, {L"manual.txt", Manual(1)},
                        {L"keep.txt", "kept"}})
                .exitCode,
            0u);

  // 2.0 drops the plugin.
  ToolRun run = Publish(2, {{L"app.exe", "app 2"}, {L"manual.txt", Manual(2)}, {L"keep.txt", "kept"}});
  ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_NE(run.out.find("retired \"plugins\\old.dll\" (sha256 " + Sha256Hex("old plugin") + ")"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(", 1 retired"), std::string::npos) << run.out;
  EXPECT_EQ(RetiredIn(2), (Retired{{L"plugins\\old.dll", Sha256Hex("old plugin")}}));
  const std::string manifest2 = ReadFileBytes(Manifest(2));
  EXPECT_NE(manifest2.find("<retired>" + Sha256Hex("old plugin") + " plugins\\old.dll</retired>"), std::string::npos)
      << manifest2;
  EXPECT_NE(manifest2.find("<patch1from>" + Sha256Hex(Manual(1)) + "</patch1from>"), std::string::npos)
      << "the manual is patched from 1.0, so its entry knows that version:\n" << manifest2;

  // 3.0 drops the manual, which retires every version its entry knows; the
  // plugin is retired still, for installations that skip 2.0.
  run = Publish(3, {{L"app.exe", "app 3"}, {L"keep.txt", "kept"}});
  ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_EQ(RetiredIn(3), (Retired{{L"manual.txt", Sha256Hex(Manual(2))},
                                   {L"manual.txt", Sha256Hex(Manual(1))},
                                   {L"plugins\\old.dll", Sha256Hex("old plugin")}}));

  // 4.0 brings the plugin back, in another letter case: an entry again,
  // retired no more; it drops keep.txt.
  run = Publish(4, {{L"app.exe", "app 4"}, {L"Plugins\\OLD.dll", "new plugin"}});
  ASSERT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_EQ(RetiredIn(4), (Retired{{L"keep.txt", Sha256Hex("kept")},
                                   {L"manual.txt", Sha256Hex(Manual(2))},
                                   {L"manual.txt", Sha256Hex(Manual(1))}}));
  EXPECT_EQ(run.out.find("old.dll"), std::string::npos) << run.out;

  // verify takes a release with retired files as it is.
  const ToolRun verified = RunReleaseTool({L"verify", L"--manifest", Manifest(4), L"--root", Folder(4), L"--public-key",
                                           TestPublicKeyText()});
  EXPECT_EQ(verified.exitCode, 0u) << verified.out << verified.err;
}

TEST_F(RetiredFilesTool, SignRefusesARetiredValueTheUpdaterCouldNotRead) {
  const std::string digest = Sha256Hex("x");
  struct Case {
    std::string value;
    const char* problem;
  };
  const Case cases[] = {
      {"plugins\\old.dll", "must be the retired version's SHA-256, a space and the file's place"},
      {digest + " plugins\\", "must be the retired version's SHA-256, a space and the file's place"},
      {digest.substr(1) + "  a.dll", "must be the retired version's SHA-256, a space and the file's place"},
      {digest + " ..\\outside.dll", "retired \"..\\outside.dll\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::wstring path = folder_ / L"hand-made.xml";
    const std::wstring signedPath = folder_ / L"signed.xml";
    ASSERT_TRUE(WriteFileBytes(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<RootNode>\r\n"
                                     "  <mainversion>1</mainversion>\r\n  <sequence>3</sequence>\r\n"
                                     "  <Struct/>\r\n  <retired>" + c.value + "</retired>\r\n</RootNode>\r\n"));
    const ToolRun run =
        RunReleaseTool({L"sign", L"--in", path, L"--key", TestPrivateKeyPath(), L"--out", signedPath});
    EXPECT_EQ(run.exitCode, 2u) << run.out << run.err;
    EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(signedPath)) << "nothing signed";
  }
}

}  // namespace
}  // namespace orv::test
