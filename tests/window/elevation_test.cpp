// The start before the window, driven through its services: which folder is
// probed, when the elevated instance is asked for (and when not, because the
// user could change what it would run), what the first instance does once it
// has ended, the lines a refusal leaves in the window, and the security of the
// updater's files as the check reads it.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <cstdio>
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
    elevation.checkUpdater = [this](const std::wstring& appDir, HANDLE token) {
      checkedFor.push_back({appDir, token});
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
  std::vector<std::pair<std::wstring, HANDLE>> checkedFor;
  std::vector<std::wstring> probed;
  std::vector<std::wstring> relaunchArguments;
  std::vector<std::wstring> clientsStarted;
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
  const HANDLE parentToken = reinterpret_cast<HANDLE>(0x1234);
  const app::StartUpPlan child = app::PrepareStart(elevation, tree.AppDir(), {true, parentToken});
  EXPECT_TRUE(child.showWindow);
  EXPECT_TRUE(child.refuseReparsePoints);
  ASSERT_EQ(checkedFor.size(), 1u) << "the child checks the updater's files again";
  EXPECT_EQ(checkedFor[0].second, parentToken) << "for the user who started the first instance";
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

TEST_F(ElevationTest, ChildLeavesTheClientToItsParentAndCloses) {
  const app::ClientStartRequest request;
  CreateUpdateWindow();
  window->ShowCentred();
  request.SetWindow(window->Handle());
  EXPECT_EQ(request.ExitCode(), 0u);
  const HWND handle = window->Handle();
  // The job calls it from its own thread, at its very end.
  std::thread job([recorder = request.Recorder()] { recorder(L"whatever the job names"); });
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
  const app::StartUpPlan child = app::PrepareStart(elevation, tree.AppDir(), {true, nullptr});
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

// A token of this user in which the user's own SID and every group but
// Everyone only deny: it stands for a standard user who neither owns the
// updater's files nor belongs to a group that may change them.
win::KernelHandle StandardUserToken() {
  win::KernelHandle own = win::OwnToken();
  DWORD size = 0;
  ::GetTokenInformation(own.Get(), TokenGroups, nullptr, 0, &size);
  std::vector<BYTE> groupsBuffer(size);
  std::vector<SID_AND_ATTRIBUTES> disabled;
  BYTE userBuffer[256];
  DWORD userSize = sizeof(userBuffer);
  if (!::GetTokenInformation(own.Get(), TokenUser, userBuffer, userSize, &userSize)) return {};
  disabled.push_back({reinterpret_cast<TOKEN_USER*>(userBuffer)->User.Sid, 0});
  if (::GetTokenInformation(own.Get(), TokenGroups, groupsBuffer.data(), size, &size)) {
    const auto* groups = reinterpret_cast<TOKEN_GROUPS*>(groupsBuffer.data());
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
      if (!::EqualSid(groups->Groups[i].Sid, everyone) && !(groups->Groups[i].Attributes & SE_GROUP_LOGON_ID)) {
        disabled.push_back({groups->Groups[i].Sid, 0});
      }
    }
    ::FreeSid(everyone);
  }
  HANDLE restricted = nullptr;
  if (!::CreateRestrictedToken(own.Get(), 0, static_cast<DWORD>(disabled.size()), disabled.data(), 0, nullptr, 0,
                               nullptr, &restricted)) {
    return {};
  }
  return win::KernelHandle(restricted);
}

bool SetSecurity(const std::wstring& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) return false;
  const bool set = ::SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor) != FALSE;
  ::LocalFree(descriptor);
  return set;
}

TEST_F(ElevationTest, TheUpdatersFilesAreJudgedByTheirSecurityForTheUserWhoStartedIt) {
  const win::KernelHandle user = StandardUserToken();
  ASSERT_TRUE(user) << ::GetLastError();
  const std::wstring executable = tree.AppDir() + L"Orv_Update.exe";
  const std::wstring journal = tree.AppDir() + L"Orv_Update.journal";
  // Readable and runnable by everyone, changed by the system only; or open to everyone.
  const wchar_t* kClosed = L"D:P(A;;FRFX;;;WD)(A;;FA;;;SY)";
  const wchar_t* kOpen = L"D:P(A;;FA;;;WD)";
  using U = app::UpdaterSafety;
  struct Case {
    const char* what;
    const wchar_t* folder;
    const wchar_t* program;
    const wchar_t* journal;  // nullptr: no journal
    app::UpdaterSafety expected;
    const wchar_t* finding;
  };
  const Case cases[] = {
      {"all closed, no journal", kClosed, kClosed, nullptr, U::kNotWritableByUser, L"cannot change"},
      {"all closed, a closed journal", kClosed, kClosed, kClosed, U::kNotWritableByUser, L"cannot change"},
      {"the folder open", kOpen, kClosed, nullptr, U::kWritableByUser, L"Updater can be changed"},
      {"the executable open", kClosed, kOpen, nullptr, U::kWritableByUser, L"Orv_Update.exe can be changed"},
      {"the journal open", kClosed, kClosed, kOpen, U::kWritableByUser, L"Orv_Update.journal can be changed"},
  };
  // Where the system makes this user the owner of every file it creates (Wine
  // maps owners to the Unix user) and a restricted token keeps the owner's
  // rights, no file can be closed to the token: then every row must say
  // "writable", which is what an owner is.
  ASSERT_TRUE(WriteFileBytes(executable, "the updater"));
  ASSERT_TRUE(SetSecurity(executable, kClosed));
  const bool canClose = win::WriteAccessOf(user.Get(), executable) == win::WriteAccess::kNotWritable;
  SetSecurity(executable, kOpen);
  if (!canClose) {
    std::printf("note: files here cannot be closed to a restricted token of their owner; the rows of closed files are "
                "checked as the owner's (writable)\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const app::UpdaterSafety expected = canClose ? c.expected : U::kWritableByUser;
    // Opened first, so that this process can lay out the next case.
    SetSecurity(tree.AppDir(), kOpen);
    ASSERT_TRUE(WriteFileBytes(executable, "the updater"));
    ::DeleteFileW(journal.c_str());
    if (c.journal != nullptr) {
      ASSERT_TRUE(WriteFileBytes(journal, "a journal"));
      ASSERT_TRUE(SetSecurity(journal, c.journal));
    }
    ASSERT_TRUE(SetSecurity(executable, c.program));
    ASSERT_TRUE(SetSecurity(tree.AppDir(), c.folder));
    const app::UpdaterCheck check = app::CheckUpdaterFiles(tree.AppDir(), executable, user.Get());
    EXPECT_EQ(check.safety, expected) << std::string(check.finding.begin(), check.finding.end());
    if (canClose) {
      EXPECT_NE(check.finding.find(c.finding), std::wstring::npos)
          << std::string(check.finding.begin(), check.finding.end());
    }

    // The same files through the start: rights asked for exactly where the user cannot change them.
    installationError = ERROR_ACCESS_DENIED;
    elevation.checkUpdater = [&](const std::wstring& appDir, HANDLE token) {
      return app::CheckUpdaterFiles(appDir, executable, token);
    };
    relaunchArguments.clear();
    relaunch = {RelaunchResult::kEnded, 0, 0};
    const app::StartUpPlan plan = app::PrepareStart(elevation, tree.AppDir(), {false, user.Get()});
    EXPECT_EQ(relaunchArguments.size(), expected == U::kNotWritableByUser ? 1u : 0u);
    EXPECT_EQ(plan.elevationNotSafe, expected != U::kNotWritableByUser);
  }
  SetSecurity(tree.AppDir(), kOpen);
  SetSecurity(executable, kOpen);
  SetSecurity(journal, kOpen);
  // A missing executable is not a safe one.
  ::DeleteFileW(executable.c_str());
  EXPECT_NE(app::CheckUpdaterFiles(tree.AppDir(), executable, user.Get()).safety, U::kNotWritableByUser);
  // This process's own user owns what it made: an owner may always change the access list.
  ASSERT_TRUE(WriteFileBytes(executable, "the updater"));
  ASSERT_TRUE(SetSecurity(executable, kClosed));
  EXPECT_EQ(win::WriteAccessOf(win::OwnToken().Get(), executable), win::WriteAccess::kWritable);
  SetSecurity(executable, kOpen);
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
      if (name != L"." && name != L"..") ++entries;
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  EXPECT_EQ(entries, 0u) << "the probe leaves nothing behind";
  EXPECT_EQ(win::ProbeFolderWrite(folder.Path() + L"missing\\"), static_cast<unsigned long>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
}  // namespace orv::test
