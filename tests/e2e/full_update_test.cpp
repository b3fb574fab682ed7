// A whole update with the real updater, the real test server and the client
// stand-in, driven from outside as a person would.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/temp_folder.h"
#include "support/program_folder.h"
#include "support/update_server_process.h"
#include "updater_process.h"

namespace orv::test {
namespace {

// Installs release 1.0 and publishes a 2.0 that covers three cases: a.dll changes, same.dll stays
// the same and data\b.dat is new. The client runs from the installation before each test starts.
// Members are destroyed in reverse order, so client and server end before the folders they use.
class FullUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallUpdater(tree);
    // The installed release, with the client running.
    ASSERT_TRUE(PublishRelease(releases / L"1.0\\", {{L"a.dll", "old a"}, {L"same.dll", "same"}}, L"1.0", L"--sequence 1",
                        tree.Root() + L"Version.xml"));
    // PublishRelease puts the files into the releases folder and only the manifest into the
    // installation, so the installed files are written separately, with the same content as in the
    // manifest.
    ASSERT_TRUE(WriteFileBytes(tree.Root() + L"a.dll", "old a"));
    ASSERT_TRUE(WriteFileBytes(tree.Root() + L"same.dll", "same"));
    ::CopyFileW((ProgramFolder() + L"Orv.exe").c_str(), (tree.Root() + L"Orv.exe").c_str(), FALSE);
    // The published release.
    ASSERT_TRUE(PublishRelease(serverRoot / L"OrvFGUpdate\\files\\",
                        {{L"a.dll", "new a"}, {L"same.dll", "same"}, {L"data\\b.dat", "new b"}}, L"2.0",
                        L"--previous " + remote::QuoteArgument(tree.Root() + L"Version.xml"), serverRoot / L"OrvFGUpdate\\Version.xml"));
    // Kept byte for byte, to compare with the record that the update leaves in the installation.
    newRelease = ReadFileBytes(serverRoot / L"OrvFGUpdate\\Version.xml");
    ASSERT_TRUE(server.Running());
    // The client's settings point at the profile's server: the test server.
    ASSERT_TRUE(PointClientAtServer(tree, server.Port()));
    // Started last, when its settings, the version record and the installed files are all in
    // place.
    client = std::make_unique<ChildProcess>(tree.Root() + L"Orv.exe");
    ASSERT_NE(WaitForTopLevelWindow(L"Tfrmzelkamain", client->Id(), 20000), nullptr);
  }

  std::wstring ManifestUrl() const {
    return L"Http://127.0.0.1:" + std::to_wstring(server.Port()) + L"/OrvFGUpdate/Version.xml";
  }

  InstallationTree tree;
  TempFolder releases;
  TempFolder serverRoot;
  UpdateServerProcess server{serverRoot.Path()};
  std::string newRelease;
  std::unique_ptr<ChildProcess> client;
};

// Follows one update from the start-up check to the restarted client. The steps depend on each
// other: the versions must be shown before the click, and each question must be answered before
// the job goes on.
TEST_F(FullUpdateTest, UpdateClosesTheClientInstallsAndStartsItAgain) {
  auto updater = StartUpdater(tree);
  const HWND handle = WaitForTopLevelWindow(kUpdateWindowClass, updater->Id(), 20000);
  ASSERT_NE(handle, nullptr);
  const UpdaterWindow window(handle, updater->Id());

  // The start-up check reports both versions and keeps the manifest.
  ASSERT_TRUE(window.WaitForLine(L"当前版本为：1.0！", 20000)) << window.LogLines().size();
  // The whole log is compared, so an additional line or another order fails here too.
  EXPECT_EQ(window.LogLines(), (std::vector<std::wstring>{L"正在连接升级服务器，下载升级文件信息！", L"最新版本为：2.0！",
                                                           L"当前版本为：1.0！"}));

  ASSERT_TRUE(window.Click(L"更新"));
  // AnswerQuestion returns the text of the question it answered, so each call also checks that
  // this question came at this point.
  EXPECT_EQ(window.AnswerQuestion(true, 20000), L"是否关闭沃柯Orv，以进行升级？");
  EXPECT_EQ(client->WaitForExit(10000), std::optional<DWORD>(0)) << "the client closed on the exit request";
  EXPECT_EQ(window.AnswerQuestion(true, 20000), L"升级完毕，是否启动沃柯Orv？");

  // The first three lines are from the start-up check. The job adds to them and shows both
  // versions again. Files appear by name without their folder, so data\b.dat is b.dat, and
  // same.dll does not appear at all.
  const std::vector<std::wstring> expected = {
      L"正在连接升级服务器，下载升级文件信息！", L"最新版本为：2.0！", L"当前版本为：1.0！",
      L"正在检测升级文件信息！", L"最新版本为：2.0！", L"当前版本为：1.0！", L"正在下载升级文件！",
      L"正在下载a.dll！", L"正在下载b.dat！", L"正在退出沃柯Orv主程序，以准备升级!", L"正在更新文件！",
      L"a.dll更新完毕！", L"b.dat更新完毕！", L"全部文件更新完毕！", L"升级成功，请重新运行程序！"};
  EXPECT_EQ(window.LogLines(), expected);
  // The two buttons together show that the job is over: a new one can be started and there is
  // nothing to stop.
  EXPECT_TRUE(window.ButtonEnabled(L"更新"));
  EXPECT_FALSE(window.ButtonEnabled(L"停止"));

  EXPECT_EQ(ReadFileBytes(tree.Root() + L"a.dll"), "new a");
  // SetUp did not install this file, so its content shows that an update also adds new files, in
  // their subfolder.
  EXPECT_EQ(ReadFileBytes(tree.Root() + L"data\\b.dat"), "new b");
  EXPECT_EQ(ReadFileBytes(tree.Root() + L"Version.xml"), newRelease);
  // The manifest was fetched once, by the start-up check; the job used that text.
  size_t manifestFetches = 0;
  // The server's log covers both the start-up check and the job. An empty log would not pass
  // unnoticed, as the count below must be exactly one.
  for (const ServerLogEntry& entry : server.ReadLog()) {
    if (entry.path == L"/OrvFGUpdate/Version.xml") ++manifestFetches;
    EXPECT_NE(entry.path, L"/OrvFGUpdate/files/same.dll") << "unchanged files are not downloaded";
  }
  EXPECT_EQ(manifestFetches, 1u);

  // The client was started again from the installation.
  const HWND restarted = WaitForTopLevelWindow(L"Tfrmzelkamain", 0, 20000);
  ASSERT_NE(restarted, nullptr);
  const std::string clientLog = ReadFileBytes(tree.Root() + L"client_stub.log");
  // The entry at offset 0 belongs to the client that SetUp started; the next check looks for a
  // second one behind it.
  EXPECT_EQ(clientLog.find("started"), 0u);
  EXPECT_NE(clientLog.find("started", 1), std::string::npos) << clientLog;
  ::PostMessageW(restarted, WM_CLOSE, 0, 0);

  ::PostMessageW(handle, WM_CLOSE, 0, 0);
  // The exit is awaited before the download folder is checked, so it may be removed at any time
  // until the updater ends.
  EXPECT_EQ(updater->WaitForExit(20000), std::optional<DWORD>(0));
  EXPECT_FALSE(FolderExists(tree.AppDir() + L"DownLoad"));
}

// Covers a server that gives no answer: the start-up check fails, a full update started by hand
// fails the same way, and the installed files stay as they were.
TEST_F(FullUpdateTest, UnreachableProfileServerFailsTheStartWithTheEmptyUrl) {
  // Replaces the settings that SetUp pointed at the test server. The host stays the same but the
  // port becomes 1, so the running test server is not the one asked.
  ASSERT_TRUE(WriteFileBytes(tree.Root() + L"OrvData\\Orv.xml",
                             "<orv><prefs><Update_Address value=\"true\"/><last_Profile value=\"p@127.0.0.1\"/>"
                             "<updateport value=\"1\"/></prefs></orv>"));
  auto updater = StartUpdater(tree);
  const HWND handle = WaitForTopLevelWindow(kUpdateWindowClass, updater->Id(), 20000);
  ASSERT_NE(handle, nullptr);
  const UpdaterWindow window(handle, updater->Id());
  // The failure line has room for the address between its first word and the word for file; here
  // nothing stands there, as no address was found.
  ASSERT_TRUE(window.WaitForLine(L"下载文件失败，请检查网络！", 20000));
  ASSERT_TRUE(window.Click(L"全部更新"));
  // This line may still be in the log from the start-up check, so finding it does not prove that
  // the new attempt is over. The pause after it gives that attempt time to fail.
  ASSERT_TRUE(window.WaitForLine(L"正在连接升级服务器，下载升级文件信息！", 20000));
  ::Sleep(500);
  // Two lines are left, not four: the second attempt replaced the lines of the first.
  EXPECT_EQ(window.LogLines(), (std::vector<std::wstring>{L"正在连接升级服务器，下载升级文件信息！", L"下载文件失败，请检查网络！"}))
      << "a start without a prefetched manifest clears the log and resolves again";
  // The button is enabled again, so a failed job leaves the window ready for another try.
  EXPECT_TRUE(window.ButtonEnabled(L"全部更新"));
  EXPECT_EQ(ReadFileBytes(tree.Root() + L"a.dll"), "old a");
  ::PostMessageW(handle, WM_CLOSE, 0, 0);
  EXPECT_EQ(updater->WaitForExit(20000), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace orv::test
