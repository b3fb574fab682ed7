// The start before the window, driven through its services: which folders are
// probed, when the elevated instance is asked for, what the first instance does
// once it has ended, and the one line a refusal leaves in the window.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "app/elevation.h"
#include "support/temp_folder.h"
#include "update_window_fixture.h"
#include "win/diagnostic_log.h"
#include "win/folder_write_probe.h"

namespace orv::test {
namespace {

using app::RelaunchOutcome;
using app::RelaunchResult;

// Replaces the services of the start with lambdas that record their calls and answer from the
// members below, so no consent prompt appears and no second process starts. A test sets the
// answers, calls PrepareStart and reads the records.
class ElevationTest : public UpdateWindowTest {
 protected:
  void SetUp() override {
    // Any folder other than the updater's own gets the answer for the installation folder; which
    // folders were really asked is read from probed.
    elevation.probeFolder = [this](const std::wstring& folder) {
      probed.push_back(folder);
      return folder == tree.AppDir() ? appDirError : installationError;
    };
    elevation.runsElevated = [this] { return elevated; };
    elevation.relaunchElevated = [this](const std::wstring& arguments) {
      relaunchArguments.push_back(arguments);
      // The first instance is still before its window: none of this process exists.
      windowsDuringRelaunch = FindWindowsOfThisProcess();
      return relaunch;
    };
    elevation.startClient = [this](const std::wstring& path) { clientsStarted.push_back(path); };
  }
  // The diagnostic log lies in this test's own tree, so it is closed here and not carried into the
  // next test. The base goes first and takes the window down while the log is still open.
  void TearDown() override {
    UpdateWindowTest::TearDown();
    win::CloseDiagnosticLog();
  }

  // With a null parent FindWindowExW walks the top-level windows, and passing the last one found
  // goes on behind it. The owner is checked because an updater running elsewhere on the desktop
  // has a window of the same class.
  static size_t FindWindowsOfThisProcess() {
    size_t count = 0;
    HWND window = nullptr;
    while ((window = ::FindWindowExW(nullptr, window, L"TFrmzelkaupdate", nullptr)) != nullptr) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(window, &owner);
      if (owner == ::GetCurrentProcessId()) ++count;
    }
    return count;
  }

  std::string LogText() const { return ReadFileBytes(tree.AppDir() + L"Orv_Update.log"); }

  app::ElevationServices elevation;
  // Both errors are Win32 codes as the probe reports them; 0 means the folder can be written.
  unsigned long installationError = 0;
  unsigned long appDirError = 0;
  bool elevated = false;
  // What the relaunch service returns: the result, then the child's exit code, then the error when
  // there was no child.
  RelaunchOutcome relaunch;
  std::vector<std::wstring> probed;
  std::vector<std::wstring> relaunchArguments;
  std::vector<std::wstring> clientsStarted;
  // Starts at a value other than 0, so a check for 0 passes only if the relaunch service was
  // called and counted.
  size_t windowsDuringRelaunch = 99;
};

TEST_F(ElevationTest, WritableOrUnprobeableFoldersRunHereWithoutAskingForRights) {
  struct Case {
    unsigned long installationError, appDirError;
  };
  // Only a refusal of access calls for rights; a missing folder or a full,
  // read-only or removed medium is not mended by them.
  const Case cases[] = {{0, 0}, {ERROR_PATH_NOT_FOUND, 0}, {0, ERROR_WRITE_PROTECT}, {ERROR_DISK_FULL, ERROR_SHARING_VIOLATION}};
  for (const Case& c : cases) {
    installationError = c.installationError;
    appDirError = c.appDirError;
    // Cleared for each case so that the count of two holds for it. The relaunch and client records
    // are left to grow, so the checks after the loop cover all cases.
    probed.clear();
    const app::StartUpPlan plan = app::PrepareStart(elevation, tree.AppDir(), false);
    EXPECT_TRUE(plan.showWindow) << c.installationError << "/" << c.appDirError;
    EXPECT_FALSE(plan.elevationRefused);
    // Both folders are probed even when the first already reports an error. The assertion also
    // guards the two index accesses below.
    ASSERT_EQ(probed.size(), 2u);
    EXPECT_EQ(probed[0], tree.Root()) << "the client's folder, above the updater's";
    EXPECT_EQ(probed[1], tree.AppDir());
  }
  EXPECT_TRUE(relaunchArguments.empty());
  EXPECT_TRUE(clientsStarted.empty());
  const std::string log = LogText();
  EXPECT_NE(log.find("can be written"), std::string::npos) << log;
  EXPECT_NE(log.find("could not be probed"), std::string::npos) << log;
}

TEST_F(ElevationTest, AnElevatedInstanceOrTheChildNeverAsksAgain) {
  // Both folders refuse access, which would lead to a relaunch if the instance were neither
  // elevated nor the child.
  installationError = appDirError = ERROR_ACCESS_DENIED;
  elevated = true;
  EXPECT_TRUE(app::PrepareStart(elevation, tree.AppDir(), false).showWindow);
  elevated = false;
  // The child, even where "runas" gave it no rights: asking again could loop.
  EXPECT_TRUE(app::PrepareStart(elevation, tree.AppDir(), true).showWindow);
  EXPECT_TRUE(relaunchArguments.empty());
  EXPECT_TRUE(clientsStarted.empty());
}

TEST_F(ElevationTest, UnwritableFolderIsLeftToTheChildAndTheFirstStartsTheClientAfterIt) {
  struct Case {
    unsigned long installationError, appDirError;
  };
  // One refused folder is enough, whichever of the two it is.
  for (const Case c : {Case{ERROR_ACCESS_DENIED, 0}, Case{0, ERROR_ACCESS_DENIED}}) {
    installationError = c.installationError;
    appDirError = c.appDirError;
    relaunchArguments.clear();
    clientsStarted.clear();
    // The child ended with the one exit code that asks its parent to start the client.
    relaunch = {RelaunchResult::kEnded, app::kChildExitStartClient, 0};
    const app::StartUpPlan plan = app::PrepareStart(elevation, tree.AppDir(), false);
    EXPECT_FALSE(plan.showWindow) << "the child did the update; this instance ends";
    EXPECT_EQ(relaunchArguments, std::vector<std::wstring>{L"--elevated-child"});
    EXPECT_EQ(windowsDuringRelaunch, 0u) << "the first instance waits before its window";
    // The path is compared as text, so the "../" must stay as it was joined and not be resolved.
    EXPECT_EQ(clientsStarted, std::vector<std::wstring>{tree.AppDir() + L"../Orv.exe"});
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("cannot be written by this user"), std::string::npos) << log;
  EXPECT_NE(log.find("ended with exit code " + std::to_string(app::kChildExitStartClient)), std::string::npos) << log;
  EXPECT_NE(log.find("the elevated updater asked for the client: starting"), std::string::npos) << log;
}

TEST_F(ElevationTest, ChildThatEndsWithoutAskingOrCrashesStartsNoClient) {
  installationError = ERROR_ACCESS_DENIED;
  // Success, an ordinary failure and the status of an access violation: an exit code other than
  // kChildExitStartClient starts nothing. The window stays away too, since the child has already
  // had its run.
  for (const unsigned long exitCode : {0ul, 1ul, 0xC0000005ul}) {
    relaunch = {RelaunchResult::kEnded, exitCode, 0};
    const app::StartUpPlan plan = app::PrepareStart(elevation, tree.AppDir(), false);
    EXPECT_FALSE(plan.showWindow) << exitCode;
  }
  // The record is not cleared in the loop, so this is one relaunch for each of the three codes.
  EXPECT_EQ(relaunchArguments.size(), 3u);
  EXPECT_TRUE(clientsStarted.empty());
}

TEST_F(ElevationTest, RefusedConsentLeavesOneLineInTheWindowThatRunsAsUsual) {
  installationError = ERROR_ACCESS_DENIED;
  // ERROR_CANCELLED is what Windows reports when the user declines the consent prompt.
  relaunch = {RelaunchResult::kRefused, 0, ERROR_CANCELLED};
  const app::StartUpPlan plan = app::PrepareStart(elevation, tree.AppDir(), false);
  ASSERT_TRUE(plan.showWindow);
  EXPECT_TRUE(plan.elevationRefused);
  EXPECT_TRUE(clientsStarted.empty());

  // The line is expected in English, so the language file and the setting that names it must be in
  // place before the window is created.
  tree.CopyShippedLanguageFile(L"english.ini");
  tree.WriteOrvIni("[language]\r\nname=english.ini\r\n");
  UseWaitingJobs();
  CreateUpdateWindow();
  app::ShowStartUpNotes(*window, plan);
  EXPECT_EQ(window->MemStatus.Lines(),
            std::vector<std::wstring>{
                L"Administrator rights were not granted: the update may not be able to write to the installation folder."});
  // The window goes on as it always does: an update can be started.
  window->btnstartClick();
  EXPECT_EQ(jobsStarted, 1);
  EXPECT_NE(LogText().find("administrator rights were not granted"), std::string::npos);
}

// A relaunch that failed for another reason also goes on in this instance, but the note about
// rights would be untrue here, so the plan does not carry the refusal and the window stays empty.
TEST_F(ElevationTest, OtherRelaunchFailureRunsHereWithoutTheLine) {
  installationError = ERROR_ACCESS_DENIED;
  relaunch = {RelaunchResult::kNotStarted, 0, ERROR_FILE_NOT_FOUND};
  const app::StartUpPlan plan = app::PrepareStart(elevation, tree.AppDir(), false);
  EXPECT_TRUE(plan.showWindow);
  EXPECT_FALSE(plan.elevationRefused);
  CreateUpdateWindow();
  app::ShowStartUpNotes(*window, plan);
  EXPECT_TRUE(window->MemStatus.Lines().empty());
}

// The request object links the job and the parent: the job calls the recorder, the window closes,
// and the exit code changes from 0 to the one that makes the parent start the client. The path
// handed to the recorder has no part in the result.
TEST_F(ElevationTest, ChildLeavesTheClientToItsParentAndCloses) {
  const app::ClientStartRequest request;
  CreateUpdateWindow();
  window->ShowCentred();
  request.SetWindow(window->Handle());
  EXPECT_EQ(request.ExitCode(), 0u);
  // Copied first, because the window is destroyed before the last check and the object may no
  // longer give its handle then.
  const HWND handle = window->Handle();
  // The job calls it from its own thread, at its very end.
  std::thread job([recorder = request.Recorder()] { recorder(L"whatever the job names"); });
  // This thread handles no messages while it joins, so the recorder must not wait for the window's
  // thread; a sent message instead of a posted one would block both.
  job.join();
  EXPECT_TRUE(PumpUntil([handle] { return !::IsWindow(handle); }, 5000)) << "the child's window closes by itself";
  EXPECT_TRUE(request.Asked());
  EXPECT_EQ(request.ExitCode(), app::kChildExitStartClient);
}

TEST(FolderWriteProbe, CreatesAndDeletesANewFileAndReportsWhyItCannot) {
  TempFolder folder;
  EXPECT_EQ(win::ProbeFolderWrite(folder.Path()), 0u);
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((folder.Path() + L"*").c_str(), &found);
  size_t entries = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // The search lists the folder itself and its parent as entries, and these do not count as
      // something left behind.
      if (name != L"." && name != L"..") ++entries;
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  EXPECT_EQ(entries, 0u) << "the probe leaves nothing behind";
  // The probe reports the missing folder and does not create it.
  EXPECT_EQ(win::ProbeFolderWrite(folder.Path() + L"missing\\"), static_cast<unsigned long>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
}  // namespace orv::test
