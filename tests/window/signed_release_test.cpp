// Only files of a release the publisher signed are installed.
#include <gtest/gtest.h>

#include "job_fixture.h"
#include "manifest/local_version_record.h"
#include "support/signed_release.h"
#include "win/crypto.h"

namespace orv::test {
namespace {

using Lines = std::vector<std::wstring>;

const std::vector<ReleaseFile> kRelease = {{"a.dll", "", "2.0", "files/a.dll", "new a"},
                                           {"b.dll", "lib\\", "2.0", "files/b.dll", "new b"}};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The <File> element of the entry for `fileName`, with its line break.
std::string EntryOf(const std::string& manifest, const std::string& fileName) {
  const size_t name = manifest.find("<filename>" + fileName + "</filename>");
  const size_t start = manifest.rfind("    <File>", name);
  const size_t end = manifest.find("</File>\r\n", name) + 9;
  return manifest.substr(start, end - start);
}

class SignedReleaseTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    for (const ReleaseFile& file : kRelease) {
      Publish(std::wstring(file.downAddress.begin(), file.downAddress.end()).replace(5, 1, L"\\"), file.content);
    }
  }

  // Runs an update-all job from `manifest` (given as prefetched text).
  void Update(const std::string& manifest) {
    window->MemStatus.Clear();
    answers = {false};
    RunJob(manifest, true);
  }

  std::vector<std::wstring> InstallLines() const {
    Lines lines = Log();
    const auto from = std::find(lines.begin(), lines.end(), L"正在更新文件！");
    return from == lines.end() ? Lines{} : Lines(from, lines.end());
  }
};

TEST_F(SignedReleaseTest, ASignedReleaseInstalls) {
  const std::string manifest = SignedManifest("2.0", 3, kRelease);
  Update(manifest);
  EXPECT_EQ(InstallLines(), (Lines{L"正在更新文件！", L"a.dll更新完毕！", L"b.dll更新完毕！", L"全部文件更新完毕！",
                                   L"升级成功，请重新运行程序！"}));
  EXPECT_EQ(ReadFileBytes(Installed(L"lib\\b.dll")), "new b");
  EXPECT_EQ(ReadFileBytes(manifest::LocalVersionRecordPath(tree.AppDir())), manifest);
  // The same release again, with an equal sequence, is accepted.
  Update(manifest);
  EXPECT_EQ(Log().back(), L"升级成功，请重新运行程序！");
}

TEST_F(SignedReleaseTest, WhatIsNotSignedIsNotInstalled) {
  const std::string good = SignedManifest("2.0", 5, kRelease);
  const std::string other = *win::GeneratePrivateKey();
  std::vector<ReleaseFile> withoutDigest = kRelease;
  withoutDigest[0].withDigest = false;
  const std::string entryA = EntryOf(good, "a.dll");
  const std::string entryB = EntryOf(good, "b.dll");
  struct Case {
    const char* what;
    std::string manifest;
  };
  const Case cases[] = {
      {"no signature", good.substr(0, good.find("  <signature>")) + "</RootNode>\r\n"},
      {"another key", SignedManifest("2.0", 5, kRelease, other)},
      {"version changed", Replaced(good, "<version>2.0</version>", "<version>2.1</version>")},
      {"address changed", Replaced(good, "files/b.dll", "files/a.dll")},
      {"size changed", Replaced(good, "<size>5</size>", "<size>6</size>")},
      {"digest changed", Replaced(good, Sha256Hex("new b"), Sha256Hex("new c"))},
      {"sequence changed", Replaced(good, "<sequence>5</sequence>", "<sequence>6</sequence>")},
      {"main version changed", Replaced(good, "<mainversion>2.0</mainversion>", "<mainversion>2.1</mainversion>")},
      {"entry added", Replaced(good, entryB, entryB + entryB)},
      {"entry removed", Replaced(good, entryB, "")},
      {"entries reordered", Replaced(good, entryA + entryB, entryB + entryA)},
      {"entry without sha256", SignedManifest("2.0", 5, withoutDigest)},
  };
  for (const Case& c : cases) {
    ::DeleteFileW(Installed(L"a.dll").c_str());
    ::DeleteFileW(Installed(L"lib\\b.dll").c_str());
    ::DeleteFileW(manifest::LocalVersionRecordPath(tree.AppDir()).c_str());
    Update(c.manifest);
    const Lines lines = InstallLines();
    ASSERT_GE(lines.size(), 2u) << c.what;
    EXPECT_EQ(lines[1], lines[1].substr(0, lines[1].find(L"更新")) + L"更新失败！") << c.what;
    EXPECT_EQ(lines.size(), 2u) << c.what << ": nothing after the failed file";
    EXPECT_FALSE(FileExists(Installed(L"a.dll"))) << c.what;
    EXPECT_FALSE(FileExists(Installed(L"lib\\b.dll"))) << c.what;
    EXPECT_FALSE(FileExists(manifest::LocalVersionRecordPath(tree.AppDir()))) << c.what;
    EXPECT_TRUE(Idle()) << c.what;
  }
}

TEST_F(SignedReleaseTest, AStagedFileThatDiffersFailsAtThatFile) {
  struct Case {
    const char* what;
    std::string served;
  };
  const Case cases[] = {{"one byte changed", "new c"}, {"one byte more", "new b!"}};
  for (const Case& c : cases) {
    Publish(L"files\\b.dll", c.served);
    ::DeleteFileW(Installed(L"a.dll").c_str());
    Update(SignedManifest("2.0", 5, kRelease));
    EXPECT_EQ(InstallLines(), (Lines{L"正在更新文件！", L"a.dll更新完毕！", L"b.dll更新失败！"})) << c.what;
    EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a") << c.what;
    EXPECT_FALSE(FileExists(Installed(L"lib\\b.dll"))) << c.what;
  }
}

TEST_F(SignedReleaseTest, AnOlderSignedReleaseIsRefused) {
  manifest::StoreLocalVersionRecord(tree.AppDir(), SignedManifest("3.0", 7, {}));
  Update(SignedManifest("2.0", 6, kRelease));
  EXPECT_EQ(InstallLines(), (Lines{L"正在更新文件！", L"a.dll更新失败！"}));
  EXPECT_FALSE(FileExists(Installed(L"a.dll")));
  // An unsigned record says nothing about what is installed.
  manifest::StoreLocalVersionRecord(tree.AppDir(), BuildManifest("3.0", {}));
  Update(SignedManifest("2.0", 6, kRelease));
  EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a");
}

TEST_F(SignedReleaseTest, MoreBytesThanTheEntryGivesStopTheTransferEarly) {
  const std::string big(8 << 20, 'z');
  Publish(L"files\\b.dll", big);
  Update(SignedManifest("2.0", 5, kRelease));
  EXPECT_EQ(InstallLines(), (Lines{L"正在更新文件！", L"a.dll更新完毕！", L"b.dll更新失败！"}));
  EXPECT_FALSE(FileExists(Staged(L"lib\\b.dll")));
  long long sent = -1;
  for (const ServerLogEntry& entry : server.WaitForLog(3)) {
    if (entry.path == L"/OrvFGUpdate/files/b.dll") sent = entry.bytes;
  }
  EXPECT_LT(sent, static_cast<long long>(big.size())) << "the server was not read to the end";
}

}  // namespace
}  // namespace orv::test
