// The elevated second instance and the single-instance guard, with the real
// updater: "--elevated-child" is honoured only for a child that the first
// instance of the same executable started and waits for. (Under Wine every
// process runs elevated, so the real first instance never asks for rights;
// the window tests drive that start through its services.)
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/elevation.h"
#include "app/elevation_handshake.h"
#include "app/elevation_rules.h"
#include "app/single_instance.h"
#include "support/program_folder.h"
#include "support/temp_folder.h"
#include "support/update_server_process.h"
#include "updater_process.h"
#include "win/diagnostic_log.h"
#include "win/file_operations.h"
#include "win/folder_write_probe.h"
#include "win/user_interaction.h"

namespace orv::test {
namespace {

// The updater's guard, as its string table names it.
constexpr wchar_t kUpdaterMutex[] = L"Mutex_ONLY_ONE_zeLKA_Update";

// Sets up release 1.0 with its client running and release 2.0 on a local server. The order of the
// members matters: server takes the path of serverRoot, and client, declared last, is destroyed
// first, before the folders it runs from.
class ElevatedChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallUpdater(tree);
    // The manifest is written straight into the installation, where it serves as the record of the
    // installed version. It must exist before release 2.0 is published, which names it as the
    // previous one.
    ASSERT_TRUE(PublishRelease(releases / L"1.0\\", {{L"a.dll", "old a"}}, L"1.0", L"--sequence 1",
                               tree.Root() + L"Version.xml"));
    ASSERT_TRUE(WriteFileBytes(tree.Root() + L"a.dll", "old a"));
    ::CopyFileW((ProgramFolder() + L"Orv.exe").c_str(), (tree.Root() + L"Orv.exe").c_str(), FALSE);
    ASSERT_TRUE(PublishRelease(serverRoot / L"OrvFGUpdate\\files\\", {{L"a.dll", "new a"}}, L"2.0",
                               L"--previous " + remote::QuoteArgument(tree.Root() + L"Version.xml"),
                               serverRoot / L"OrvFGUpdate\\Version.xml"));
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(PointClientAtServer(tree, server.Port()));
    client = std::make_unique<ChildProcess>(tree.Root() + L"Orv.exe");
    // The test body counts on a client that is fully up, because the first question it answers is
    // whether to close it.
    ASSERT_NE(WaitForTopLevelWindow(L"Tfrmzelkamain", client->Id(), 20000), nullptr);
  }
  // Runs before the members are destroyed, also when an ASSERT ends the test early, so this
  // process has closed its log before the folder around it goes.
  void TearDown() override { win::CloseDiagnosticLog(); }

  InstallationTree tree;
  TempFolder releases;
  TempFolder serverRoot;
  UpdateServerProcess server{serverRoot.Path()};
  std::unique_ptr<ChildProcess> client;
};

// Started by anything but the first instance, "--elevated-child" makes just
// another start: with the name held it ends without a window (here this test
// holds it, with no update window, so the start tells the user first); with
// none it is the first instance itself, which elevates nothing here.
TEST_F(ElevatedChildTest, AChildTheFirstInstanceDidNotStartIsAnyOtherStart) {
  std::optional<app::SingleInstanceGuard> guard(std::in_place, kUpdaterMutex);
  ASSERT_FALSE(guard->AnotherInstanceRuns());
  // Even with an event of the right form held by this process: it is not an updater.
  const app::ChildInvitation invitation;
  ASSERT_TRUE(invitation.Valid());
  const std::wstring byHand[] = {L"--elevated-child", L"\"--elevated-child\"",
                                 app::ElevatedChildArguments(invitation.Token()),
                                 app::ElevatedChildArguments(L"0123456789abcdef0123456789abcdef")};
  for (const std::wstring& arguments : byHand) {
    ChildProcess updater(tree.AppDir() + L"Orv_Update.exe", arguments);
    ASSERT_TRUE(updater.Started());
    // This process holds the name with no update window: the start says so and ends once told.
    const HWND box = WaitForTopLevelWindow(L"#32770", updater.Id(), 20000);
    EXPECT_NE(box, nullptr) << std::string(arguments.begin(), arguments.end());
    if (box != nullptr) ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(updater.WaitForExit(20000), std::optional<DWORD>(0)) << std::string(arguments.begin(), arguments.end());
    EXPECT_TRUE(FindTopLevelWindows(kUpdateWindowClass, updater.Id()).empty());
  }
  EXPECT_EQ(ReadFileBytes(tree.Root() + L"a.dll"), "old a");
  std::string log = ReadFileBytes(tree.AppDir() + L"Orv_Update.log");
  EXPECT_NE(log.find(", not this updater: it runs as any other start"), std::string::npos) << log;

  // The guard released: it runs as the first instance, with its window.
  guard.reset();
  ChildProcess updater(tree.AppDir() + L"Orv_Update.exe", app::ElevatedChildArguments(invitation.Token()));
  const HWND window = WaitForTopLevelWindow(kUpdateWindowClass, updater.Id(), 20000);
  ASSERT_NE(window, nullptr);
  // Now another start finds it running, whatever it claims.
  ChildProcess second(tree.AppDir() + L"Orv_Update.exe", app::ElevatedChildArguments(invitation.Token()));
  EXPECT_EQ(second.WaitForExit(20000), std::optional<DWORD>(0));
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(updater.WaitForExit(20000), std::optional<DWORD>(0)) << "a first instance's exit code";
  log = ReadFileBytes(tree.AppDir() + L"Orv_Update.log");
  EXPECT_EQ(log.find("started as the elevated updater;"), std::string::npos) << "never taken for the child";
}

// The handshake itself, between two processes of one executable: this test
// program starts itself again, and the copy runs the child's check.
TEST(ElevationHandshake, OnlyTheRealParentOfTheSameExecutableHoldingTheEventIsAccepted) {
  TempFolder folder;
  const auto childSays = [&](const std::wstring& token) {
    const std::wstring out = folder.Path() + L"child.txt";
    ::DeleteFileW(out.c_str());
    ::SetEnvironmentVariableW(L"ORV_HANDSHAKE_TOKEN", token.c_str());
    ::SetEnvironmentVariableW(L"ORV_HANDSHAKE_OUT", out.c_str());
    ChildProcess copy(win::ExecutablePath(), L"--gtest_filter=ElevationHandshakeChild.*");
    EXPECT_TRUE(copy.WaitForExit(60000).has_value());
    ::SetEnvironmentVariableW(L"ORV_HANDSHAKE_TOKEN", nullptr);
    return ReadFileBytes(out);
  };
  std::optional<app::ChildInvitation> invitation(std::in_place);
  ASSERT_TRUE(invitation->Valid());
  const std::wstring token = invitation->Token();
  EXPECT_EQ(childSays(token), "accepted");
  EXPECT_NE(childSays(L"0123456789abcdef0123456789abcdef").find("did not start it and wait for it"), std::string::npos);
  // Once the parent no longer waits (its event is gone), the same token buys nothing.
  invitation.reset();
  EXPECT_NE(childSays(token).find("did not start it and wait for it"), std::string::npos);
  // Two invitations never share a token.
  EXPECT_NE(app::ChildInvitation().Token(), app::ChildInvitation().Token());
}

TEST(ElevationHandshakeChild, RunsTheChildsCheckWhenStartedForIt) {
  wchar_t token[64] = {};
  wchar_t out[1024] = {};
  if (!::GetEnvironmentVariableW(L"ORV_HANDSHAKE_TOKEN", token, 64) ||
      !::GetEnvironmentVariableW(L"ORV_HANDSHAKE_OUT", out, 1024)) {
    GTEST_SKIP() << "only as the copy the handshake test starts";
  }
  const app::ElevatedParent parent = app::VerifyElevatedParent(token);
  const std::wstring said = parent.process ? L"accepted" : parent.reason;
  EXPECT_TRUE(WriteFileBytes(out, std::string(said.begin(), said.end())));
}

}  // namespace
}  // namespace orv::test
