// The start before the window, driven through its services: which folder is
// probed, when the elevated instance is asked for (and when not, because the
// user could change what it would run), what the first instance does once it
// has ended, the lines a refusal leaves in the window, and the security of the
// updater's files as the check reads it.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/elevation.h"
#include "support/temp_folder.h"
#include "update_window_fixture.h"
#include "win/diagnostic_log.h"
#include "win/folder_write_probe.h"
#include "win/write_access.h"

namespace orv::test {
namespace {

using app::RelaunchOutcome;
using app::RelaunchResult;

class ElevationTest : public UpdateWindowTest {
 protected:
  void SetUp() override {
    elevation.probeFolder = [this](const std::wstring& folder) {
      probed.push_back(folder);
      return folder == tree.AppDir() ? appDirError : installationError;
    };
    elevation.checkUpdater = [this](const std::wstring& appDir) {
      checkedFor.push_back(appDir);
      return updaterCheck;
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
  unsigned long installationError = 0;
  unsigned long appDirError = 0;
  bool elevated = false;
  RelaunchOutcome relaunch;
  app::UpdaterCheck updaterCheck{app::UpdaterSafety::kNotWritableByUser, L"not writable"};
  std::vector<std::wstring> checkedFor;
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
  const Case cases[] = {{0, 0}, {ERROR_PATH_NOT_FOUND, 0}, {ERROR_WRITE_PROTECT, 0}, {ERROR_DISK_FULL, 0},
                        {0, ERROR_ACCESS_DENIED}};
  for (const Case& c : cases) {
    installationError = c.installationError;
    appDirError = c.appDirError;
    probed.clear();
    const app::StartUpPlan plan = app::PrepareStart(elevation, tree.AppDir(), {});
    EXPECT_TRUE(plan.showWindow) << c.installationError << "/" << c.appDirError;
    EXPECT_FALSE(plan.elevationRefused);
    EXPECT_FALSE(plan.elevationNotSafe);
    EXPECT_FALSE(plan.refuseReparsePoints) << "unelevated, it runs as the user";
    ASSERT_EQ(probed.size(), 1u);
    EXPECT_EQ(probed[0], tree.Root()) << "the client's folder, above the updater's";
  }
  EXPECT_TRUE(relaunchArguments.empty());
  EXPECT_TRUE(clientsStarted.empty());
  EXPECT_TRUE(checkedFor.empty()) << "the updater's files matter only where rights would be asked for";
  const std::string log = LogText();
  EXPECT_NE(log.find("can be written"), std::string::npos) << log;
  EXPECT_NE(log.find("could not be probed"), std::string::npos) << log;
}

TEST_F(ElevationTest, AnElevatedInstanceOrTheChildNeverAsksAgain) {
  installationError = appDirError = ERROR_ACCESS_DENIED;
  elevated = true;
  const app::StartUpPlan asAdministrator = app::PrepareStart(elevation, tree.AppDir(), {});
  EXPECT_TRUE(asAdministrator.showWindow);
  EXPECT_TRUE(asAdministrator.refuseReparsePoints);
  elevated = false;
  // The child, even where "runas" gave it no rights: asking again could loop.
  const app::StartUpPlan child = app::PrepareStart(elevation, tree.AppDir(), {true});
  EXPECT_TRUE(child.showWindow);
  EXPECT_TRUE(child.refuseReparsePoints);
  ASSERT_EQ(checkedFor.size(), 1u) << "the child checks the updater's files again";
  EXPECT_EQ(checkedFor[0], tree.AppDir());
  EXPECT_TRUE(relaunchArguments.empty());
  EXPECT_TRUE(clientsStarted.empty());
}

TEST_F(ElevationTest, UnwritableFolderIsLeftToTheChildAndTheFirstStartsTheClientAfterIt) {
  struct Case {
    unsigned long installationError, appDirError;
  };
  for (const Case c : {Case{ERROR_ACCESS_DENIED, 0}, Case{ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED}}) {
    installationError = c.installationError;
    appDirError = c.appDirError;
    relaunchArguments.clear();
    clientsStarted.clear();
    relaunch = {RelaunchResult::kEnded, app::kChildExitStartClient, 0};
    const app::StartUpPlan plan = app::PrepareStart(elevation, tree.AppDir(), {});
    EXPECT_FALSE(plan.showWindow) << "the child did the update; this instance ends";
    ASSERT_EQ(relaunchArguments.size(), 1u);
    EXPECT_EQ(relaunchArguments[0].rfind(L"--elevated-child ", 0), 0u);
    EXPECT_TRUE(app::ElevatedChildToken(relaunchArguments[0])) << "with a token of its own";
    EXPECT_EQ(windowsDuringRelaunch, 0u) << "the first instance waits before its window";
    EXPECT_EQ(clientsStarted, std::vector<std::wstring>{tree.AppDir() + L"../Orv.exe"});
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("cannot be written by this user"), std::string::npos) << log;
  EXPECT_NE(log.find("ended with exit code " + std::to_string(app::kChildExitStartClient)), std::string::npos) << log;
  EXPECT_NE(log.find("the elevated updater asked for the client: starting"), std::string::npos) << log;
}

TEST_F(ElevationTest, ChildThatEndsWithoutAskingOrCrashesStartsNoClient) {
  installationError = ERROR_ACCESS_DENIED;
  for (const unsigned long exitCode : {0ul, 1ul, 0xC0000005ul}) {
    relaunch = {RelaunchResult::kEnded, exitCode, 0};
    const app::StartUpPlan plan = app::PrepareStart(elevation, tree.AppDir(), {});
    EXPECT_FALSE(plan.showWindow) << exitCode;
  }
  EXPECT_EQ(relaunchArguments.size(), 3u);
  EXPECT_TRUE(clientsStarted.empty());
}

TEST_F(ElevationTest, RefusedConsentLeavesOneLineInTheWindowThatRunsAsUsual) {
  installationError = ERROR_ACCESS_DENIED;
  relaunch = {RelaunchResult::kRefused, 0, ERROR_CANCELLED};
  const app::StartUpPlan plan = app::PrepareStart(elevation, tree.AppDir(), {});
  ASSERT_TRUE(plan.showWindow);
  EXPECT_TRUE(plan.elevationRefused);
  EXPECT_TRUE(clientsStarted.empty());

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

TEST_F(ElevationTest, OtherRelaunchFailureRunsHereWithoutTheLine) {
  installationError = ERROR_ACCESS_DENIED;
  relaunch = {RelaunchResult::kNotStarted, 0, ERROR_FILE_NOT_FOUND};
  const app::StartUpPlan plan = app::PrepareStart(elevation, tree.AppDir(), {});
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

TEST_F(ElevationTest, AnUpdaterTheUserCanChangeIsNotElevatedAndTheWindowSaysSo) {
  installationError = ERROR_ACCESS_DENIED;
  for (const app::UpdaterSafety safety : {app::UpdaterSafety::kWritableByUser, app::UpdaterSafety::kUnknown}) {
    updaterCheck = {safety, tree.AppDir() + L"Orv_Update.exe can be changed by the user who started the updater"};
    const app::StartUpPlan plan = app::PrepareStart(elevation, tree.AppDir(), {});
    EXPECT_TRUE(plan.showWindow);
    EXPECT_TRUE(plan.elevationNotSafe);
    EXPECT_FALSE(plan.elevationRefused);
  }
  EXPECT_TRUE(relaunchArguments.empty()) << "no rights for what the user could change";
  EXPECT_NE(LogText().find("administrator rights are not asked for"), std::string::npos) << LogText();

  tree.CopyShippedLanguageFile(L"english.ini");
  tree.WriteOrvIni("[language]\r\nname=english.ini\r\n");
  CreateUpdateWindow();
  app::ShowStartUpNotes(*window, {true, false, true});
  EXPECT_EQ(window->MemStatus.Lines(),
            std::vector<std::wstring>{L"This user can change the updater's own files, so it does not ask for "
                                      L"administrator rights: the update may not be able to write to the "
                                      L"installation folder."});
}

TEST_F(ElevationTest, ChildThatFindsTheUpdaterOpenToTheUserDoesNothingAndTheFirstSaysWhy) {
  updaterCheck = {app::UpdaterSafety::kWritableByUser, L"the journal can be changed by the user who started the updater"};
  const app::StartUpPlan child = app::PrepareStart(elevation, tree.AppDir(), {true});
  EXPECT_FALSE(child.showWindow) << "it acts on nothing";
  EXPECT_EQ(child.exitCode, app::kChildExitNotSafe);
  EXPECT_NE(LogText().find("this elevated updater does nothing"), std::string::npos) << LogText();

  // The first instance, given that exit code, runs as if it had not asked.
  installationError = ERROR_ACCESS_DENIED;
  updaterCheck = {app::UpdaterSafety::kNotWritableByUser, L"not writable"};
  relaunch = {RelaunchResult::kEnded, app::kChildExitNotSafe, 0};
  const app::StartUpPlan first = app::PrepareStart(elevation, tree.AppDir(), {});
  EXPECT_TRUE(first.showWindow);
  EXPECT_TRUE(first.elevationNotSafe);
  EXPECT_TRUE(clientsStarted.empty());
}

TEST_F(ElevationTest, EveryFileTheElevatedUpdaterRunsOrReadsIsJudgedAndTheFirstOpenOneSaysWhy) {
  const std::wstring folder = tree.AppDir().substr(0, tree.AppDir().size() - 1);
  const std::wstring executable = tree.AppDir() + L"Orv_Update.exe";
  const std::wstring languages = tree.AppDir() + L"language";
  const std::wstring english = languages + L"\\english.ini";
  const std::wstring chinese = languages + L"\\chinese.ini";
  const std::wstring journal = tree.AppDir() + L"Orv_Update.journal";
  using W = win::WriteAccess;
  using U = app::UpdaterSafety;
  struct Case {
    const char* what;
    std::map<std::wstring, W> paths;  // the rest: administration's only
    U expected;
    std::wstring finding;
  };
  const Case cases[] = {
      {"all administration's", {}, U::kNotWritableByUser, L"only the administrators"},
      {"no journal, no language folder", {{journal, W::kMissing}, {languages, W::kMissing}}, U::kNotWritableByUser,
       L"only the administrators"},
      {"the folder open", {{folder, W::kWritable}}, U::kWritableByUser, folder + L" can be changed"},
      {"the executable open", {{executable, W::kWritable}}, U::kWritableByUser, executable + L" can be changed"},
      {"the language folder open", {{languages, W::kWritable}}, U::kWritableByUser, languages + L" can be changed"},
      {"one language file open", {{chinese, W::kWritable}}, U::kWritableByUser, chinese + L" can be changed"},
      {"the journal open", {{journal, W::kWritable}}, U::kWritableByUser, journal + L" can be changed"},
      {"no executable", {{executable, W::kMissing}}, U::kUnknown, executable + L" is not there"},
      {"no folder", {{folder, W::kMissing}}, U::kUnknown, folder + L" is not there"},
      {"a journal whose security cannot be read", {{journal, W::kUnknown}}, U::kUnknown,
       L"the security of " + journal + L" cannot be read"},
  };
  ASSERT_TRUE(WriteFileBytes(executable, "the updater"));
  ASSERT_TRUE(WriteFileBytes(english, "[custom]\r\n"));
  ASSERT_TRUE(WriteFileBytes(chinese, "[custom]\r\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::wstring> asked;
    const auto judge = [&](const std::wstring& path) {
      asked.push_back(path);
      const auto found = c.paths.find(path);
      const W access = found == c.paths.end() ? W::kNotWritable : found->second;
      return win::WriteAccessFinding{access, L"the reason", access == W::kUnknown ? 5ul : 0ul};
    };
    const app::UpdaterCheck check = app::CheckUpdaterFiles(tree.AppDir(), executable, judge);
    EXPECT_EQ(check.safety, c.expected) << std::string(check.finding.begin(), check.finding.end());
    EXPECT_NE(check.finding.find(c.finding), std::wstring::npos)
        << std::string(check.finding.begin(), check.finding.end());
    if (c.expected == U::kNotWritableByUser) {
      for (const std::wstring& path : {folder, executable, languages, english, chinese, journal}) {
        EXPECT_NE(std::find(asked.begin(), asked.end(), path), asked.end()) << std::string(path.begin(), path.end());
      }
    } else if (c.expected == U::kWritableByUser) {
      EXPECT_NE(check.finding.find(L"(the reason)"), std::wstring::npos) << "the judge's reason is kept";
    }

    // The same through the start: rights asked for exactly where only administration can change them.
    installationError = ERROR_ACCESS_DENIED;
    elevation.checkUpdater = [&](const std::wstring& appDir) {
      return app::CheckUpdaterFiles(appDir, executable, judge);
    };
    relaunchArguments.clear();
    relaunch = {RelaunchResult::kEnded, 0, 0};
    const app::StartUpPlan plan = app::PrepareStart(elevation, tree.AppDir(), {});
    EXPECT_EQ(relaunchArguments.size(), c.expected == U::kNotWritableByUser ? 1u : 0u);
    EXPECT_EQ(plan.elevationNotSafe, c.expected != U::kNotWritableByUser);
  }
}

bool SetSecurity(const std::wstring& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  const bool set = ::SetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      descriptor) != FALSE;
  ::LocalFree(descriptor);
  return set;
}

// The real descriptors of real files, as this system keeps them: closed to
// all but administration and owned by Administrators where the file system
// keeps that owner (Windows, as an administrator); where it keeps its own
// (Wine gives every file the Unix user), the files are that user's, which is
// no safe place to run elevated from.
TEST_F(ElevationTest, TheUpdatersRealFilesAreJudgedByTheirOwnerAndAccessList) {
  const std::wstring executable = tree.AppDir() + L"Orv_Update.exe";
  const std::wstring language = tree.AppDir() + L"language\\english.ini";
  ASSERT_TRUE(WriteFileBytes(executable, "the updater"));
  ASSERT_TRUE(WriteFileBytes(language, "[custom]\r\n"));
  const wchar_t* kClosed = L"O:BAD:P(A;;FRFX;;;WD)(A;;FA;;;SY)(A;;FA;;;BA)";
  const wchar_t* kOpen = L"O:BAD:P(A;;FA;;;WD)";
  const std::wstring paths[] = {tree.AppDir(), tree.AppDir() + L"language", language, executable};
  for (const std::wstring& path : paths) ASSERT_TRUE(SetSecurity(path, kClosed));
  const win::WriteAccessFinding onExecutable = win::WriteAccessOf(executable);
  const app::UpdaterCheck check = app::CheckUpdaterFiles(tree.AppDir(), executable);
  const std::string finding(check.finding.begin(), check.finding.end());
  if (onExecutable.reason.find(L"its owner is") == std::wstring::npos) {
    EXPECT_EQ(onExecutable.access, win::WriteAccess::kNotWritable);
    EXPECT_EQ(check.safety, app::UpdaterSafety::kNotWritableByUser) << finding;
    // One file opened to everyone is enough.
    ASSERT_TRUE(SetSecurity(language, kOpen));
    const app::UpdaterCheck open = app::CheckUpdaterFiles(tree.AppDir(), executable);
    EXPECT_EQ(open.safety, app::UpdaterSafety::kWritableByUser);
    EXPECT_NE(open.finding.find(L"english.ini can be changed"), std::wstring::npos);
  } else {
    std::printf("note: the file system keeps its own owner (%ls); the files are judged as that user's\n",
                onExecutable.reason.c_str());
    EXPECT_EQ(onExecutable.access, win::WriteAccess::kWritable);
    EXPECT_EQ(check.safety, app::UpdaterSafety::kWritableByUser) << finding;
    EXPECT_NE(finding.find("Updater can be changed by others than the administrators (its owner is S-1-"),
              std::string::npos)
        << finding;
  }
  for (const std::wstring& path : paths) SetSecurity(path, kOpen);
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
