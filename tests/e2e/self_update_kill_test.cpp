// The updater killed at a spread of moments of its own update (which follows
// the client's committed release): after each kill an Orv_Update.exe is there, the old
// one or the new one, and it starts and settles the journal.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <map>

#include "support/program_folder.h"
#include "support/temp_folder.h"
#include "support/update_server_process.h"
#include "updater_process.h"

namespace orv::test {
namespace {

class SelfUpdateKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallUpdater(tree);
    programA = ReadFileBytes(tree.AppDir() + L"Orv_Update.exe");
    programAB = ReadFileBytes(ProgramFolder() + L"Orv_Update_keys_ab.exe");
    ASSERT_FALSE(programAB.empty());
    ASSERT_TRUE(PublishRelease(releases / L"1.0\\", {{L"a.dll", "old a"}}, L"1.0", L"--sequence 1",
                               releases / L"1.0.xml"));
    oldRecord = ReadFileBytes(releases / L"1.0.xml");
    const std::wstring files = serverRoot.Path() + L"OrvFGUpdate\\files\\";
    ASSERT_TRUE(WriteFileBytes(files + L"a.dll", "new a"));
    ASSERT_TRUE(WriteFileBytes(files + L"Updater\\language\\english.ini",
                               ReadFileBytes(ProgramFolder() + L"language\\english.ini")));
    ASSERT_TRUE(::CopyFileW((ProgramFolder() + L"Orv_Update_keys_ab.exe").c_str(),
                            (files + L"Updater\\Orv_Update.exe").c_str(), FALSE));
    using remote::QuoteArgument;
    ChildProcess tool(ProgramFolder() + L"orv-release.exe",
                      L"manifest --root " + QuoteArgument(files) +
                          L" --main-version 2.0 --sequence 2 --updater-version 1.0.0.1 --expires-in 30d --key " +
                          QuoteArgument(ProgramFolder() + L"keys\\test-release-key.private") +
                          L" --base-url-path files/ --out " +
                          QuoteArgument(serverRoot.Path() + L"OrvFGUpdate\\Version.xml"));
    ASSERT_EQ(tool.WaitForExit(60000), std::optional<DWORD>(0));
    ASSERT_TRUE(server.Running());
    ASSERT_TRUE(PointClientAtServer(tree, server.Port()));
  }

  void InstallOldRelease() {
    ASSERT_TRUE(WriteFileBytes(tree.Root() + L"a.dll", "old a"));
    ASSERT_TRUE(WriteFileBytes(tree.Root() + L"Version.xml", oldRecord));
    for (const std::wstring& left : UpdaterTemporariesIn(tree.AppDir())) ::DeleteFileW(left.c_str());
    ::DeleteFileW((tree.AppDir() + L"Orv_Update.journal").c_str());
    ASSERT_TRUE(WriteFileBytes(tree.AppDir() + L"Orv_Update.exe", programA));
  }

  InstallationTree tree;
  TempFolder releases;
  TempFolder serverRoot;
  UpdateServerProcess server{serverRoot.Path()};
  std::string programA;
  std::string programAB;
  std::string oldRecord;
};

TEST_F(SelfUpdateKillTest, AfterAKillAtAnyMomentAnUpdaterIsThereAndItsNextStartSettlesTheJournal) {
  const ULONGLONG start = ::GetTickCount64();
  struct Found {
    int oldUpdater = 0, newUpdater = 0, none = 0, journalLeft = 0;
  };
  std::map<int, Found> table;
  int trials = 0;
  for (; trials < 16 && ::GetTickCount64() - start < 200000; ++trials) {
    SCOPED_TRACE("trial " + std::to_string(trials));
    InstallOldRelease();
    auto updater = StartUpdater(tree);
    const HWND handle = WaitForTopLevelWindow(kUpdateWindowClass, updater->Id(), 20000);
    ASSERT_NE(handle, nullptr);
    {
      const UpdaterWindow window(handle, updater->Id());
      ASSERT_TRUE(window.WaitForLine(L"最新版本为：2.0！", 20000));
      ASSERT_TRUE(window.Click(L"全部更新"));
      // Polled closely: the success line follows the client's record, and the
      // updater's own update follows it within milliseconds. A kill before the
      // record belongs to the client's kill-safety test.
      const ULONGLONG waitStart = ::GetTickCount64();
      bool installed = false;
      while (!installed && ::GetTickCount64() - waitStart < 30000) {
        for (const std::wstring& line : window.LogLines()) installed = installed || line == L"升级成功，请重新运行程序！";
      }
      ASSERT_TRUE(installed);
    }
    const int delayMs = (trials * 9) % 144;
    ::Sleep(static_cast<DWORD>(delayMs));
    updater.reset();  // TerminateProcess, and waits for it

    Found& found = table[delayMs];
    const std::string program = ReadFileBytes(tree.AppDir() + L"Orv_Update.exe");
    if (program == programA) {
      ++found.oldUpdater;
    } else if (program == programAB) {
      ++found.newUpdater;
    } else {
      ++found.none;
      ADD_FAILURE() << "no runnable updater at Orv_Update.exe (" << program.size() << " bytes, "
                    << (FileExists(tree.AppDir() + L"Orv_Update.exe") ? "there" : "missing") << ")";
      continue;
    }
    auto next = StartUpdater(tree);
    const HWND again = WaitForTopLevelWindow(kUpdateWindowClass, next->Id(), 20000);
    if (!again) {
      const std::string log = ReadFileBytes(tree.AppDir() + L"Orv_Update.log");
      FAIL() << "the updater left there (" << (program == programA ? "old" : "new") << ") shows no window; exit "
             << (next->WaitForExit(0) ? std::to_string(*next->WaitForExit(0)) : std::string("none yet"))
             << "; the end of its log:\n"
             << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    }
    const UpdaterWindow window(again, next->Id());
    EXPECT_TRUE(window.WaitForLine(L"当前版本为：2.0！", 20000));
    const bool journal = FileExists(tree.AppDir() + L"Orv_Update.journal");
    found.journalLeft += journal ? 1 : 0;
    EXPECT_FALSE(journal) << "the next start settles the journal";
    EXPECT_EQ(ReadFileBytes(tree.Root() + L"a.dll"), "new a");
    ::PostMessageW(again, WM_CLOSE, 0, 0);
    EXPECT_EQ(next->WaitForExit(20000), std::optional<DWORD>(0));
  }
  std::printf("self-update kill safety: %d trials in %.1f s\n", trials, (::GetTickCount64() - start) / 1000.0);
  std::printf("  killed after   Orv_Update.exe found: old   new   none   journal left after the next start\n");
  for (const auto& [delay, f] : table) {
    std::printf("  %5d ms       %20d %5d %6d   %d\n", delay, f.oldUpdater, f.newUpdater, f.none, f.journalLeft);
  }
  EXPECT_GE(trials, 4);
}

}  // namespace
}  // namespace orv::test
