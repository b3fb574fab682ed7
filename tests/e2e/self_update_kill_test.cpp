// The updater's own update (which follows the client's committed release)
// cut off at every step, through the real updater and the copy of itself that
// puts its new executable in place: the updater killed at a spread of moments,
// the updater and that copy killed together (a lost machine), the copy killed
// at a spread of moments after the updater closed, and nothing killed. After
// each an Orv_Update.exe is there, the old one or the new one, it starts, its
// start settles the journal, and its language file is the one of its own version.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/journal_lines.h"
#include "base/utf.h"
#include "support/program_folder.h"
#include "support/signed_release.h"
#include "support/temp_folder.h"
#include "support/update_server_process.h"
#include "updater_process.h"
#include "win/handle.h"

namespace orv::test {
namespace {

enum class Ending {
  kUpdaterKilled,          // the updater killed, its finisher left to run
  kBothKilled,             // the finisher killed, then the updater: a lost machine
  kClosedFinisherKilled,   // the updater closed, then its finisher killed
  kClosed,                 // the updater closed, nothing killed
};

struct Row {
  const char* what;
  Ending ending;
  std::vector<int> delaysMs;
};

// Waits until no finisher runs (and says so). One still being created as the updater was
// killed shows within moments. One that never came to run its own code (the
// updater killed inside CreateProcess, before the new process was let go; on
// Windows it would stay suspended) is ended here and counted in `stuck`.
void WaitForFinishersCountingStuck(const std::wstring& logPath, int& stuck) {
  const ULONGLONG start = ::GetTickCount64();
  while (::GetTickCount64() - start < 60000) {
    const std::vector<win::KernelHandle> found = RunningFinishers();
    for (const win::KernelHandle& process : found) {
      const std::string runs = "[self-update] finisher " + std::to_string(::GetProcessId(process.Get())) + " runs";
      bool ran = false;
      for (int waited = 0; !ran && waited < 100; ++waited) {
        ran = ReadFileBytes(logPath).find(runs) != std::string::npos;
        if (!ran && ::WaitForSingleObject(process.Get(), 50) == WAIT_OBJECT_0) break;
      }
      if (!ran && ::WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT) {
        ++stuck;
        ::TerminateProcess(process.Get(), 1);
      }
      EXPECT_EQ(::WaitForSingleObject(process.Get(), 30000), WAIT_OBJECT_0) << "a finisher never ended";
    }
    if (found.empty() && ::GetTickCount64() - start > 500) return;
    ::Sleep(20);
  }
  ADD_FAILURE() << "finishers still run after a minute";
}

class SelfUpdateKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallUpdater(tree);
    programA = ReadFileBytes(tree.AppDir() + L"Orv_Update.exe");
    programAB = ReadFileBytes(ProgramFolder() + L"Orv_Update_keys_ab.exe");
    ASSERT_FALSE(programAB.empty());
    languageA = ReadFileBytes(Language());
    // The new updater's language file differs, so that it can be told which version it goes with.
    languageAB = languageA + "\r\n; the updater 1.0.0.1\r\n";
    ASSERT_TRUE(PublishRelease(releases / L"1.0\\", {{L"a.dll", "old a"}}, L"1.0", L"--sequence 1",
                               releases / L"1.0.xml"));
    oldRecord = ReadFileBytes(releases / L"1.0.xml");
    const std::wstring files = serverRoot.Path() + L"OrvFGUpdate\\files\\";
    ASSERT_TRUE(WriteFileBytes(files + L"a.dll", "new a"));
    ASSERT_TRUE(WriteFileBytes(files + L"Updater\\language\\english.ini", languageAB));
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

  std::wstring Language() const { return tree.AppDir() + L"language\\english.ini"; }
  std::string Log() const { return ReadFileBytes(tree.AppDir() + L"Orv_Update.log"); }

  void InstallOldRelease() {
    ASSERT_TRUE(WriteFileBytes(tree.Root() + L"a.dll", "old a"));
    ASSERT_TRUE(WriteFileBytes(tree.Root() + L"Version.xml", oldRecord));
    for (const std::wstring& folder : {tree.AppDir(), tree.AppDir() + L"language\\"}) {
      for (const std::wstring& left : UpdaterTemporariesIn(folder)) ::DeleteFileW(left.c_str());
    }
    ::DeleteFileW((tree.AppDir() + L"Orv_Update.journal").c_str());
    ::DeleteFileW((tree.AppDir() + L"Orv_Update.log").c_str());
    ASSERT_TRUE(WriteFileBytes(tree.AppDir() + L"Orv_Update.exe", programA));
    ASSERT_TRUE(WriteFileBytes(Language(), languageA));
  }

  // What is at Orv_Update.exe: "old", "new" or "none".
  std::string Found() const {
    const std::string program = ReadFileBytes(tree.AppDir() + L"Orv_Update.exe");
    return program == programA ? "old" : program == programAB ? "new" : "none";
  }

  // Runs the client's update to its success line and ends the updater as `ending` says, `delayMs` in.
  void UpdateAndEnd(Ending ending, int delayMs) {
    auto updater = StartUpdater(tree);
    const HWND handle = WaitForTopLevelWindow(kUpdateWindowClass, updater->Id(), 20000);
    ASSERT_NE(handle, nullptr);
    const UpdaterWindow window(handle, updater->Id());
    ASSERT_TRUE(window.WaitForLine(L"最新版本为：2.0！", 20000));
    ASSERT_TRUE(window.Click(L"全部更新"));
    if (ending == Ending::kClosed || ending == Ending::kClosedFinisherKilled) {
      // The restart question follows the updater's own update.
      EXPECT_EQ(window.AnswerQuestion(false, 30000), L"升级完毕，是否启动沃柯Orv？");
      finishers = RunningFinishers();
      ASSERT_EQ(finishers.size(), 1u) << "one finisher waits; the end of the log:\n" << LogEnd();
      ::PostMessageW(handle, WM_CLOSE, 0, 0);
      ASSERT_EQ(updater->WaitForExit(20000), std::optional<DWORD>(0));
      if (ending == Ending::kClosedFinisherKilled) {
        ::Sleep(static_cast<DWORD>(delayMs));
        ::TerminateProcess(finishers.front().Get(), 1);
      }
      return;
    }
    // Polled closely: the success line follows the client's record, and the
    // updater's own update follows it within milliseconds. A kill before the
    // record belongs to the client's kill-safety test.
    const ULONGLONG waitStart = ::GetTickCount64();
    bool installed = false;
    while (!installed && ::GetTickCount64() - waitStart < 30000) {
      for (const std::wstring& line : window.LogLines()) installed = installed || line == L"升级成功，请重新运行程序！";
    }
    ASSERT_TRUE(installed);
    ::Sleep(static_cast<DWORD>(delayMs));
    if (ending == Ending::kBothKilled) {
      for (const win::KernelHandle& process : RunningFinishers()) ::TerminateProcess(process.Get(), 1);
    }
    updater.reset();  // TerminateProcess, and waits for it
  }

  std::string LogEnd() const {
    const std::string log = Log();
    return log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  }

  InstallationTree tree;
  TempFolder releases;
  TempFolder serverRoot;
  UpdateServerProcess server{serverRoot.Path()};
  std::string programA, programAB, languageA, languageAB, oldRecord;
  std::vector<win::KernelHandle> finishers;
};

TEST_F(SelfUpdateKillTest, AtEveryStepAnUpdaterIsThereItStartsAndItsStartSettlesTheJournal) {
  std::vector<int> spread;
  for (int delay = 0; delay < 144; delay += 9) spread.push_back(delay);
  const Row rows[] = {
      {"the updater killed", Ending::kUpdaterKilled, spread},
      {"the updater and its finisher killed (a lost machine)", Ending::kBothKilled, {0, 15, 30, 60, 120}},
      {"the updater closed, its finisher killed", Ending::kClosedFinisherKilled, {0, 1, 2, 4, 8, 16, 32}},
      {"the updater closed", Ending::kClosed, {0}},
  };
  struct Counts {
    int oldUpdater = 0, newUpdater = 0, none = 0, journalLeft = 0, stuck = 0;
  };
  std::map<std::pair<int, int>, Counts> table;
  const ULONGLONG start = ::GetTickCount64();
  int rowIndex = 0;
  for (const Row& row : rows) {
    for (const int delayMs : row.delaysMs) {
      SCOPED_TRACE(std::string(row.what) + ", " + std::to_string(delayMs) + " ms");
      InstallOldRelease();
      finishers.clear();
      UpdateAndEnd(row.ending, delayMs);
      if (HasFatalFailure()) return;
      // A finisher left running ends on its own, within moments of the updater.
      Counts& counts = table[{rowIndex, delayMs}];
      WaitForFinishersCountingStuck(tree.AppDir() + L"Orv_Update.log", counts.stuck);
      const std::string found = Found();
      counts.oldUpdater += found == "old";
      counts.newUpdater += found == "new";
      if (found == "none") {
        ++counts.none;
        ADD_FAILURE() << "no runnable updater at Orv_Update.exe ("
                      << (FileExists(tree.AppDir() + L"Orv_Update.exe") ? "there" : "missing") << ")";
        continue;
      }
      if (row.ending == Ending::kClosed) {
        // Nothing cut it off: the finisher settled the journal itself.
        EXPECT_EQ(found, "new");
        EXPECT_FALSE(FileExists(tree.AppDir() + L"Orv_Update.journal")) << LogEnd();
        EXPECT_EQ(ReadFileBytes(Language()), languageAB);
      }
      auto next = StartUpdater(tree);
      const HWND again = WaitForTopLevelWindow(kUpdateWindowClass, next->Id(), 20000);
      if (!again) {
        FAIL() << "the updater left there (" << found << ") shows no window; exit "
               << (next->WaitForExit(0) ? std::to_string(*next->WaitForExit(0)) : std::string("none yet"))
               << "; the end of its log:\n"
               << LogEnd();
      }
      const UpdaterWindow window(again, next->Id());
      EXPECT_TRUE(window.WaitForLine(L"当前版本为：2.0！", 20000));
      const bool journal = FileExists(tree.AppDir() + L"Orv_Update.journal");
      counts.journalLeft += journal ? 1 : 0;
      EXPECT_FALSE(journal) << "the next start settles the journal; the end of the log:\n" << LogEnd();
      EXPECT_EQ(ReadFileBytes(tree.Root() + L"a.dll"), "new a");
      EXPECT_EQ(ReadFileBytes(Language()), found == "new" ? languageAB : languageA)
          << "the language file goes with the executable";
      EXPECT_TRUE(UpdaterTemporariesIn(tree.AppDir()).empty()) << LogEnd();
      EXPECT_TRUE(UpdaterTemporariesIn(tree.AppDir() + L"language\\").empty());
      EXPECT_EQ(Log().find("cannot put back"), std::string::npos) << LogEnd();
      ::PostMessageW(again, WM_CLOSE, 0, 0);
      EXPECT_EQ(next->WaitForExit(20000), std::optional<DWORD>(0));
    }
    ++rowIndex;
  }
  std::printf("self-update kill safety: %.1f s\n", (::GetTickCount64() - start) / 1000.0);
  std::printf("  %-56s %6s   Orv_Update.exe: old new none   journal left after the next start   finisher never ran\n",
              "", "after");
  for (const auto& [key, c] : table) {
    std::printf("  %-56s %4d ms                  %3d %3d %4d   %-35d %d\n", rows[key.first].what, key.second,
                c.oldUpdater, c.newUpdater, c.none, c.journalLeft, c.stuck);
  }
}

// What an earlier updater left when it was killed between renaming its running
// executable aside and renaming the new one in (no Orv_Update.exe at all),
// once an updater has been put back by hand at the name: its start settles the
// journal without ever renaming over its own running image. Put back as the
// old updater, the update is undone; as the new one, it is finished.
TEST_F(SelfUpdateKillTest, AnUpdaterPutBackByHandOverAKilledSelfUpdateSettlesItsJournal) {
  struct Case {
    const char* what;
    bool newPutBack;
  };
  for (const Case& c : {Case{"the old updater put back", false}, Case{"the new updater put back", true}}) {
    SCOPED_TRACE(c.what);
    InstallOldRelease();
    const std::wstring executable = tree.AppDir() + L"Orv_Update.exe";
    const std::wstring executableAside = tree.AppDir() + L"orv~4100_2_00112233445566aa.tmp";
    const std::wstring languageAside = tree.AppDir() + L"language\\orv~4100_1_00112233445566aa.tmp";
    const std::wstring record = tree.AppDir() + L"orv~4100_3_00112233445566aa.tmp";
    ASSERT_TRUE(WriteFileBytes(executableAside, programA));
    ASSERT_TRUE(WriteFileBytes(languageAside, languageA));
    ASSERT_TRUE(WriteFileBytes(Language(), languageAB));
    ASSERT_TRUE(WriteFileBytes(record, programAB));
    ASSERT_TRUE(WriteFileBytes(executable, c.newPutBack ? programAB : programA));
    const std::wstring install = L"5f3a";
    const std::string digest = Sha256Hex(programAB);
    std::string journal;
    for (const JournalLine& line : std::vector<JournalLine>{
             {JournalStep::kBegin, install, {}, {}, {}},
             {JournalStep::kKeptAside, install, Language(), languageAside, {}},
             {JournalStep::kKeptAside, install, executable, executableAside, {}},
             {JournalStep::kTemporary, {}, record, {}, {}},
             {JournalStep::kRecordReady, install, executable, {}, std::wstring(digest.begin(), digest.end())},
         }) {
      journal += FormatJournalLine(line);
    }
    ASSERT_TRUE(WriteFileBytes(tree.AppDir() + L"Orv_Update.journal", journal));

    auto updater = StartUpdater(tree);
    const HWND handle = WaitForTopLevelWindow(kUpdateWindowClass, updater->Id(), 20000);
    ASSERT_NE(handle, nullptr) << LogEnd();
    const UpdaterWindow window(handle, updater->Id());
    EXPECT_TRUE(window.WaitForLine(L"最新版本为：2.0！", 20000));
    EXPECT_FALSE(FileExists(tree.AppDir() + L"Orv_Update.journal")) << LogEnd();
    EXPECT_EQ(Log().find("cannot put back"), std::string::npos) << LogEnd();
    EXPECT_EQ(Found(), c.newPutBack ? "new" : "old");
    EXPECT_EQ(ReadFileBytes(Language()), c.newPutBack ? languageAB : languageA)
        << "the language file goes with the executable";
    EXPECT_TRUE(UpdaterTemporariesIn(tree.AppDir()).empty()) << LogEnd();
    EXPECT_TRUE(UpdaterTemporariesIn(tree.AppDir() + L"language\\").empty());
    if (!c.newPutBack) {
      EXPECT_NE(Log().find(EncodeUtf8(L"left " + executable + L" as it is: it is the running updater")), std::string::npos)
          << LogEnd();
    }
    ::PostMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_EQ(updater->WaitForExit(20000), std::optional<DWORD>(0));
  }
}

}  // namespace
}  // namespace orv::test
