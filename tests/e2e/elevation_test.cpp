// The elevated second instance, with the real updater as the child: this test
// process stands for the first, unelevated instance (it holds the single-
// instance guard and runs the start before the window), and only the system's
// "runas" is replaced, by a plain start, as Wine has no elevation.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/elevation.h"
#include "app/single_instance.h"
#include "support/program_folder.h"
#include "support/temp_folder.h"
#include "support/update_server_process.h"
#include "updater_process.h"
#include "win/diagnostic_log.h"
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

// PrepareStart runs in this process as the first instance and calls the replaced services below.
// They note in local variables what happened and in which order, and the checks follow once it has
// returned.
TEST_F(ElevatedChildTest, ChildUpdatesWhileTheFirstWaitsAndTheFirstStartsTheClient) {
  // Held for the whole test, so the child has to get past a guard that is taken, while an ordinary
  // third start has to stop at it.
  const app::SingleInstanceGuard guard(kUpdaterMutex);
  ASSERT_FALSE(guard.AnotherInstanceRuns());

  bool childShowedItsWindow = false;
  // Starts as true so that the check at the end fails if the relaunch service was never called.
  bool clientRunningWhenChildEnded = true;
  bool childEnded = false;
  bool clientStartedAfterChildEnded = false;
  std::vector<std::wstring> clientsStarted;

  app::ElevationServices elevation;
  // The client's folder refuses this user; the updater's own is probed for real.
  elevation.probeFolder = [this](const std::wstring& folder) -> unsigned long {
    // Only the exact path of the client's folder is refused, with the error a real probe would
    // give for missing rights.
    return folder == tree.Root() ? ERROR_ACCESS_DENIED : win::ProbeFolderWrite(folder);
  };
  elevation.runsElevated = [] { return false; };
  // Plays the person at the child's window and returns only when the child has ended or the wait
  // has run out, so PrepareStart is held up as it would be by a real elevated child.
  elevation.relaunchElevated = [&](const std::wstring& arguments) -> app::RelaunchOutcome {
    ChildProcess child(tree.AppDir() + L"Orv_Update.exe", arguments);
    if (!child.Started()) return {app::RelaunchResult::kNotStarted, 0, ERROR_FILE_NOT_FOUND};
    const HWND handle = WaitForTopLevelWindow(kUpdateWindowClass, child.Id(), 20000);
    childShowedItsWindow = handle != nullptr;
    if (handle != nullptr) {
      // Any other start meanwhile finds the guard held and ends at once.
      auto third = StartUpdater(tree);
      EXPECT_EQ(third->WaitForExit(20000), std::optional<DWORD>(0));
      EXPECT_TRUE(FindTopLevelWindows(kUpdateWindowClass, third->Id()).empty());

      const UpdaterWindow window(handle, child.Id());
      EXPECT_TRUE(window.WaitForLine(L"当前版本为：1.0！", 20000)) << window.LogLines().size();
      EXPECT_TRUE(window.Click(L"更新"));
      EXPECT_EQ(window.AnswerQuestion(true, 20000), L"是否关闭沃柯Orv，以进行升级？");
      // The client has to be gone between the two answers: the first one allows closing it, the
      // second comes after the installation.
      EXPECT_EQ(client->WaitForExit(10000), std::optional<DWORD>(0));
      EXPECT_EQ(window.AnswerQuestion(true, 20000), L"升级完毕，是否启动沃柯Orv？");
    }
    // Asked for the client, the child closes by itself and leaves it to this instance.
    const std::optional<DWORD> exitCode = child.WaitForExit(20000);
    childEnded = exitCode.has_value();
    // Looked up without a process id, so a client started by anyone counts. It is taken before
    // this function returns, that is, before PrepareStart can react to the child's end.
    clientRunningWhenChildEnded = !FindTopLevelWindows(L"Tfrmzelkamain").empty();
    if (!exitCode) return {app::RelaunchResult::kNotWaited, 0, 0};
    // The child's own exit code goes back with the outcome; the log checked at the end must show
    // it as 20306.
    return {app::RelaunchResult::kEnded, *exitCode, 0};
  };
  elevation.startClient = [&](const std::wstring& path) {
    // Copies the flag at the moment of the call, which turns the order of the two events into a
    // value that can be checked later.
    clientStartedAfterChildEnded = childEnded;
    clientsStarted.push_back(path);
    win::OpenWithShell(path);
  };

  const app::StartUpPlan plan = app::PrepareStart(elevation, tree.AppDir(), false);
  EXPECT_TRUE(childShowedItsWindow) << "the child runs although the first instance holds the guard";
  EXPECT_FALSE(plan.showWindow);
  EXPECT_EQ(ReadFileBytes(tree.Root() + L"a.dll"), "new a");
  EXPECT_FALSE(clientRunningWhenChildEnded) << "the child never starts the client itself";
  EXPECT_TRUE(clientStartedAfterChildEnded);
  // Compared as text: the path is expected with its "../" left in, and exactly one start is
  // allowed.
  EXPECT_EQ(clientsStarted, std::vector<std::wstring>{tree.AppDir() + L"../Orv.exe"});

  // The new client was opened through the shell, so its process id is not known here and 0 is
  // passed instead.
  const HWND restarted = WaitForTopLevelWindow(L"Tfrmzelkamain", 0, 20000);
  ASSERT_NE(restarted, nullptr);
  const std::string clientLog = ReadFileBytes(tree.Root() + L"client_stub.log");
  // Searching from offset 1 passes over the entry at the very start of the log, which the first
  // client wrote, so a match means a second start.
  EXPECT_NE(clientLog.find("started", 1), std::string::npos) << clientLog;
  ::PostMessageW(restarted, WM_CLOSE, 0, 0);

  // The log is closed in this process before it is read back.
  win::CloseDiagnosticLog();
  const std::string log = ReadFileBytes(tree.AppDir() + L"Orv_Update.log");
  // Both instances write to this one log: some of the lines come from the first, others from the
  // elevated child. Each is searched from the beginning, so their order is not checked.
  for (const char* line : {"cannot be written by this user", "starting this updater again with administrator rights",
                           "started as the elevated updater", "left to the first, unelevated updater",
                           "ended with exit code 20306", "the elevated updater asked for the client: starting"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

}  // namespace
}  // namespace orv::test
