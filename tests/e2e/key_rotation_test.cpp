// The updater updates itself through the channel, and with it the keys it
// believes: the real programs, the publisher's tool and the test server.
#include <gtest/gtest.h>

#include <windows.h>

#include "support/program_folder.h"
#include "support/temp_folder.h"
#include "support/update_server_process.h"
#include "updater_process.h"

namespace orv::test {
namespace {

const wchar_t kKeyA[] = L"test-release-key.private";
const wchar_t kKeyB[] = L"test-rotation-key.private";

class KeyRotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallUpdater(tree);
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(PointClientAtServer(tree, server.Port()));
  }

  std::wstring Files() const { return serverRoot.Path() + L"OrvFGUpdate\\files\\"; }

  // The release folder holds a.dll and the updater `program` (built beside
  // this test) in its Updater folder; the manifest is signed with `key`.
  bool Publish(unsigned sequence, const std::string& a, const std::wstring& program, const std::wstring& version,
               const wchar_t* key) {
    if (!WriteFileBytes(Files() + L"a.dll", a)) return false;
    // The language file first: it makes the folders.
    if (!WriteFileBytes(Files() + L"Updater\\language\\english.ini",
                        ReadFileBytes(ProgramFolder() + L"language\\english.ini") + "; " + EncodeVersion(version) +
                            "\r\n") ||
        !::CopyFileW((ProgramFolder() + program).c_str(), (Files() + L"Updater\\Orv_Update.exe").c_str(), FALSE)) {
      return false;
    }
    using remote::QuoteArgument;
    ChildProcess tool(ProgramFolder() + L"orv-release.exe",
                      L"manifest --root " + QuoteArgument(Files()) + L" --main-version " + version + L" --sequence " +
                          std::to_wstring(sequence) + L" --updater-version " + version + L" --expires-in 30d --key " +
                          QuoteArgument(ProgramFolder() + L"keys\\" + key) + L" --base-url-path files/ --out " +
                          QuoteArgument(serverRoot.Path() + L"OrvFGUpdate\\Version.xml"));
    return tool.WaitForExit(60000) == std::optional<DWORD>(0);
  }
  static std::string EncodeVersion(const std::wstring& version) { return std::string(version.begin(), version.end()); }

  // Starts the installed updater, presses 全部更新 and answers no to starting
  // the client; returns the status lines once the job has ended.
  std::vector<std::wstring> RunUpdate(const std::wstring& lastLine) {
    auto updater = StartUpdater(tree);
    const HWND handle = WaitForTopLevelWindow(kUpdateWindowClass, updater->Id(), 20000);
    EXPECT_NE(handle, nullptr);
    if (!handle) return {};
    const UpdaterWindow window(handle, updater->Id());
    EXPECT_TRUE(window.WaitForLine(L"正在连接升级服务器，下载升级文件信息！", 20000));
    ::Sleep(500);  // the start-up check
    EXPECT_TRUE(window.Click(L"全部更新"));
    if (lastLine == L"升级成功，请重新运行程序！") {
      EXPECT_EQ(window.AnswerQuestion(false, 60000), L"升级完毕，是否启动沃柯Orv？");
    }
    EXPECT_TRUE(window.WaitForLine(lastLine, 60000));
    const std::vector<std::wstring> lines = window.LogLines();
    ::PostMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_EQ(updater->WaitForExit(20000), std::optional<DWORD>(0));
    // The new executable takes its place once the updater has ended.
    EXPECT_TRUE(WaitForFinishers(30000));
    return lines;
  }

  std::string DiagnosticLog() const { return ReadFileBytes(tree.AppDir() + L"Orv_Update.log"); }
  bool Logged(const std::string& part) const { return DiagnosticLog().find(part) != std::string::npos; }

  InstallationTree tree;
  TempFolder serverRoot;
  UpdateServerProcess server{serverRoot.Path()};
};

TEST_F(KeyRotationTest, AnUpdaterWithKeyAMovesToKeysAAndBThenToBAloneAndAReleaseSignedWithAIsThenRefused) {
  const std::string programA = ReadFileBytes(tree.AppDir() + L"Orv_Update.exe");
  const std::string programAB = ReadFileBytes(ProgramFolder() + L"Orv_Update_keys_ab.exe");
  const std::string programB = ReadFileBytes(ProgramFolder() + L"Orv_Update_keys_b.exe");
  ASSERT_FALSE(programAB.empty());
  ASSERT_NE(programA, programAB);

  // 1. Signed with A, carrying the updater that believes A and B.
  ASSERT_TRUE(Publish(1, "a1", L"Orv_Update_keys_ab.exe", L"1.0.0.1", kKeyA));
  std::vector<std::wstring> lines = RunUpdate(L"升级成功，请重新运行程序！");
  EXPECT_EQ(lines.back(), L"升级成功，请重新运行程序！") << "no status line of the updater's own update";
  EXPECT_EQ(ReadFileBytes(tree.Root() + L"a.dll"), "a1");
  EXPECT_EQ(ReadFileBytes(tree.AppDir() + L"Orv_Update.exe"), programAB) << "the running executable was replaced";
  EXPECT_NE(ReadFileBytes(tree.AppDir() + L"language\\english.ini").find("; 1.0.0.1"), std::string::npos);
  std::vector<std::wstring> aside = UpdaterTemporariesIn(tree.AppDir());
  ASSERT_EQ(aside.size(), 1u) << "the copy that put the new executable in place waits for the next start";
  EXPECT_EQ(ReadFileBytes(aside[0]), programA);

  // 2. Signed with B alone, carrying the updater that believes B alone: the
  //    new updater starts, removes the old executable and installs it.
  ASSERT_TRUE(Publish(2, "a2", L"Orv_Update_keys_b.exe", L"1.0.0.2", kKeyB));
  lines = RunUpdate(L"升级成功，请重新运行程序！");
  EXPECT_TRUE(Logged("[start] Orv_Update 1.0.0.1 in "));
  EXPECT_TRUE(Logged("[self-update] removed "));
  EXPECT_EQ(ReadFileBytes(tree.Root() + L"a.dll"), "a2") << "a release signed with B installs";
  EXPECT_EQ(ReadFileBytes(tree.AppDir() + L"Orv_Update.exe"), programB);

  // 3. Signed with A alone, after A was dropped: refused at the door.
  ASSERT_TRUE(Publish(3, "a3", L"Orv_Update_keys_ab.exe", L"1.0.0.3", kKeyA));
  lines = RunUpdate(L"升级文件信息未通过验证，请联系发布者！");
  EXPECT_TRUE(Logged("[start] Orv_Update 1.0.0.2 in "));
  EXPECT_TRUE(Logged("the signature does not verify under any key this updater trusts"));
  EXPECT_EQ(ReadFileBytes(tree.Root() + L"a.dll"), "a2");
  EXPECT_EQ(ReadFileBytes(tree.AppDir() + L"Orv_Update.exe"), programB);
  EXPECT_TRUE(UpdaterTemporariesIn(tree.AppDir()).empty());
}

// After the move to the new key, the installed record is still signed with
// the old one: an updater that believes the new key alone keeps the record's
// sequence as its floor, so an older release signed with the new key is not
// replayed onto the installation.
TEST_F(KeyRotationTest, AnUpdaterWithTheNewKeyAloneStillRefusesReleasesOlderThanTheRecordTheOldKeySigned) {
  const std::string programB = ReadFileBytes(ProgramFolder() + L"Orv_Update_keys_b.exe");
  ASSERT_FALSE(programB.empty());
  const std::wstring refused = L"服务器上的升级版本比当前安装的版本旧，请联系发布者！";

  // 1. Release 5, signed with A, brings the updater that believes B alone.
  ASSERT_TRUE(Publish(5, "a5", L"Orv_Update_keys_b.exe", L"1.0.0.2", kKeyA));
  RunUpdate(L"升级成功，请重新运行程序！");
  ASSERT_EQ(ReadFileBytes(tree.Root() + L"a.dll"), "a5");
  ASSERT_EQ(ReadFileBytes(tree.AppDir() + L"Orv_Update.exe"), programB);

  // 2. An older release signed with B, served to the updater with B alone.
  ASSERT_TRUE(Publish(4, "a4", L"Orv_Update_keys_b.exe", L"1.0.0.2", kKeyB));
  EXPECT_EQ(RunUpdate(refused).back(), refused);
  EXPECT_TRUE(Logged("[start] Orv_Update 1.0.0.2 in "));
  EXPECT_TRUE(Logged("sequence 4 is older than the installed release's 5 (the installed record is signed with a key "
                     "this updater does not hold"));
  EXPECT_EQ(ReadFileBytes(tree.Root() + L"a.dll"), "a5");

  // 3. A later release signed with B installs as ever.
  ASSERT_TRUE(Publish(6, "a6", L"Orv_Update_keys_b.exe", L"1.0.0.2", kKeyB));
  RunUpdate(L"升级成功，请重新运行程序！");
  EXPECT_EQ(ReadFileBytes(tree.Root() + L"a.dll"), "a6");
  EXPECT_EQ(ReadFileBytes(tree.AppDir() + L"Orv_Update.exe"), programB);
}

}  // namespace
}  // namespace orv::test
