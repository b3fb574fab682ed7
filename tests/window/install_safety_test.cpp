// What a hostile world does to an update: a window closed during the install,
// a run killed with temporary files beside the client's, and the diagnostic
// log support staff read afterwards.
#include <gtest/gtest.h>

#include <atomic>

#include "base/utf.h"
#include "base/build_identity.h"
#include "job/install/install_recovery.h"
#include "job/install/install_transaction.h"
#include "job_fixture.h"
#include "manifest/local_version_record.h"
#include "remote/child_process.h"
#include "support/program_folder.h"
#include "support/signed_release.h"
#include "win/crypto.h"
#include "win/diagnostic_log.h"
#include "win/handle.h"
#include "win/held_file.h"
#include "win/temp_journal.h"

namespace orv::test {
namespace {

using Lines = std::vector<std::wstring>;

// The log is read back as raw bytes, so the expected text is turned into UTF-8 first; that way
// Chinese status lines can be matched as well as paths.
bool Holds(const std::string& text, const std::wstring& part) {
  const std::string utf8 = EncodeUtf8(part);
  return text.find(utf8) != std::string::npos;
}

// The job runs on its own thread and stops inside askYesNo, while the test thread plays the UI
// thread and pumps messages. That fixes the moment at which WM_CLOSE arrives: after the install
// stage has begun and before it has touched a file.
TEST_F(JobTest, ClosingTheWindowDuringTheInstallWaitsForIt) {
  const std::string release = SignedManifest("2.0", 1, {{"a.dll", "", "2.0", "files/a.dll", "new a"}});
  PublishManifest(release);
  Publish(L"files\\a.dll", "new a");
  ASSERT_TRUE(WriteFileBytes(Installed(L"a.dll"), "old a"));
  // A real client: the install stage asks before it closes it, and the question
  // holds the stage until the test answers.
  ::CopyFileW((ProgramFolder() + L"Orv.exe").c_str(), (tree.Root() + L"Orv.exe").c_str(), FALSE);
  // The client must be up with its window before the job starts, otherwise the close question that
  // the test waits for would not be asked.
  remote::ChildProcess client(tree.Root() + L"Orv.exe");
  ASSERT_TRUE(remote::WaitForTopLevelWindow(L"Tfrmzelkamain", client.Id(), 20000));
  // Both flags cross threads: the job's thread sets `asked` and reads `answered`, the test thread
  // does the reverse, so they are atomic.
  std::atomic<bool> asked{false};
  std::atomic<bool> answered{false};
  job::JobEnvironment environment = Environment();
  // Replaces the fixture's answer queue, which replies at once and so could not hold the stage.
  // Questions with another text, such as starting the client again, get a no without touching the
  // flags.
  environment.askYesNo = [&](const std::wstring& text, const std::wstring&) {
    if (text != L"是否关闭沃柯Orv，以进行升级？") return false;
    asked = true;
    while (!answered) ::Sleep(10);
    return true;
  };
  // Started by hand and not through RunJob, which would wait here for the job's end while the job
  // waits for `answered`.
  auto started = win::WorkerThread::Start<job::UpdateJob>(environment, manifestUrl, "", true);
  // The same hand-over RunStartedJob makes: the window has to know its job before it is asked to
  // close.
  window->UpdateJob = started;
  window->SetBusyButtons();
  ASSERT_TRUE(PumpUntil([&] { return asked.load(); }, 30000));

  const HWND handle = window->Handle();
  ::PostMessageW(handle, WM_CLOSE, 0, 0);
  // The condition is false throughout, so this pumps for the full 600 ms and gives WM_CLOSE time
  // to be handled. The result says nothing and is dropped.
  PumpUntil([] { return false; }, 600);
  EXPECT_TRUE(::IsWindow(handle)) << "the window stays while the install runs";
  EXPECT_TRUE(FolderExists(tree.AppDir() + L"DownLoad")) << "the staged files stay while the install runs";

  answered = true;
  // Pumping has to go on while the install ends, since the window can handle the job's messages
  // and its own closing on this thread alone.
  ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(handle); }, 30000)) << "the window closes once the install has ended";
  // Asked separately, because a window that is gone does not by itself show that the job's thread
  // has ended.
  EXPECT_TRUE(PumpUntil([&] { return started->Finished(); }, 10000));
  EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a");
  // The stored record is compared byte for byte with the signed manifest as it was published, not
  // just by version.
  EXPECT_EQ(ReadFileBytes(manifest::LocalVersionRecordPath(tree.AppDir())), release)
      << "a stop during the install lets it finish and store the record";
  EXPECT_FALSE(FolderExists(tree.AppDir() + L"DownLoad")) << "then the window cleans up as it closes";
}

TEST_F(JobTest, TheNextStartRemovesWhatAKilledRunLeft) {
  const std::wstring journal = tree.AppDir() + L"Orv_Update.journal";
  const std::wstring leftover = tree.Root() + L"orv~4242_7.tmp";
  const std::wstring deeper = tree.Root() + L"插件\\orv~4242_8.tmp";
  ASSERT_TRUE(WriteFileBytes(leftover, "half a copy"));
  ASSERT_TRUE(WriteFileBytes(deeper, "half a copy"));
  ASSERT_TRUE(WriteFileBytes(Installed(L"a.dll"), "client file"));
  // What a journal may also name: a temporary that never came to be, and,
  // should the file have been tampered with, a client file, which is never removed.
  const std::wstring lines[] = {leftover, deeper, tree.Root() + L"orv~4242_9.tmp", Installed(L"a.dll")};
  std::string text;
  for (const std::wstring& line : lines) text += EncodeUtf8(line) + "\r\n";
  ASSERT_TRUE(WriteFileBytes(journal, text));

  window->FormShow();
  PumpPending();
  EXPECT_FALSE(FileExists(leftover));
  EXPECT_FALSE(FileExists(deeper));
  EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "client file");
  const std::string log = ReadFileBytes(tree.AppDir() + L"Orv_Update.log");
  EXPECT_TRUE(Holds(log, L"[journal] removed " + leftover)) << log;
  // The line it refused keeps the journal, and says so.
  EXPECT_TRUE(FileExists(journal)) << "a refused line never makes the journal go";
  EXPECT_TRUE(Holds(log, L"[journal] ignored a line naming " + Installed(L"a.dll"))) << log;
  ASSERT_TRUE(WriteFileBytes(journal, EncodeUtf8(lines[0]) + "\r\n"));
  window.reset();
  CreateUpdateWindow();
  window->FormShow();
  PumpPending();
  EXPECT_FALSE(FileExists(journal)) << "the journal goes once it has been worked through";
}

// A read-only installed file is kept aside with its attribute: the next start
// after a killed run gives it back read-only where the run had not reached its
// record, and removes it where it had.
TEST_F(JobTest, TheNextStartSettlesAReadOnlyFileAKilledRunKeptAside) {
  const std::wstring path = Installed(L"a.dll");
  // Spelled without "..", as the install stage spells its targets.
  const std::wstring record = Installed(L"Version.xml");
  for (const bool recorded : {false, true}) {
    SCOPED_TRACE(recorded ? "killed after its record" : "killed before its record");
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(record.c_str());
    ASSERT_TRUE(WriteFileBytes(path, "old a"));
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(WriteFileBytes(Staged(L"a.dll"), "new a"));
    auto staged = std::make_shared<win::HeldFile>(Staged(L"a.dll"));
    std::wstring error;
    ASSERT_TRUE(staged->HoldWhole(error)) << EncodeUtf8(error);

    // A run that goes no further than this, as a kill leaves it: nothing of it is undone or finished here.
    auto install = std::make_unique<job::InstallTransaction>();
    ASSERT_TRUE(install->Begin({path, record}, error)) << EncodeUtf8(error);
    ASSERT_TRUE(install->Place(0, staged, error)) << EncodeUtf8(error);
    if (recorded) {
      ASSERT_TRUE(install->CommitWithRecord(1, "the new record", error)) << EncodeUtf8(error);
    }
    staged->Close();
    (void)install.release();

    const job::JournalSettling settled = job::SettleJournal(job::InstallationFolderOf(tree.AppDir()), false);
    EXPECT_EQ(settled.unsettled, L"");
    EXPECT_EQ(ReadFileBytes(path), recorded ? "new a" : "old a");
    EXPECT_EQ((::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY) != 0, !recorded);
    WIN32_FIND_DATAW found{};
    win::FindHandle aside(::FindFirstFileW((tree.Root() + L"orv~*").c_str(), &found));
    EXPECT_FALSE(aside) << "left: " << EncodeUtf8(found.cFileName);
    EXPECT_FALSE(FileExists(tree.AppDir() + L"Orv_Update.journal"));
  }
}

TEST_F(JobTest, NothingOfTheInstallIsLeftBesideTheClientFiles) {
  ASSERT_TRUE(WriteFileBytes(Installed(L"lib\\a.dll"), "old a"));
  PublishManifest(SignedManifest("2.0", 1, {{"a.dll", "lib\\", "2.0", "files/a.dll", "new a"}}));
  Publish(L"files\\a.dll", "new a");
  // One no for the first question. An empty queue would answer the same; the entry makes the
  // choice visible.
  answers = {false};
  RunJob("", true);
  ASSERT_EQ(ReadFileBytes(Installed(L"lib\\a.dll")), "new a");
  EXPECT_FALSE(FileExists(tree.AppDir() + L"Orv_Update.journal")) << "a committed install leaves no journal";
  WIN32_FIND_DATAW found{};
  // The search pattern does not descend into folders, so the root and the folder of the replaced
  // file are each searched.
  for (const std::wstring& folder : {tree.Root(), tree.Root() + L"lib\\"}) {
    // FindFirstFileW gives an invalid handle when nothing matches, so a false `search` is the
    // wanted outcome.
    win::FindHandle search(::FindFirstFileW((folder + L"orv~*").c_str(), &found));
    EXPECT_FALSE(search) << "nothing kept aside or temporary is left in " << std::string(folder.begin(), folder.end());
  }
}

// Four failing runs share one growing log. Each check looks for a text that belongs to its own run
// alone, so lines left by earlier runs do no harm.
TEST_F(JobTest, TheDiagnosticLogSaysWhy) {
  const std::wstring logPath = tree.AppDir() + L"Orv_Update.log";
  // A failed transfer: the address and the status.
  RunJob();
  std::string log = ReadFileBytes(logPath);
  EXPECT_TRUE(Holds(log, L"[http] GET " + manifestUrl + L" failed (status 404")) << log;
  EXPECT_TRUE(Holds(log, L"下载" + manifestUrl + L"文件失败，请检查网络！")) << "every status line is there too";

  // A refused signature: why.
  const std::string other = *win::GeneratePrivateKey();
  // Signed with a freshly made key that is not in the fixture's trust, so the manifest is well
  // formed and fails on its signature alone.
  PublishManifest(SignedManifest("2.0", 1, {{"a.dll", "", "2.0", "files/a.dll", "new a"}}, other));
  RunJob();
  log = ReadFileBytes(logPath);
  EXPECT_TRUE(Holds(log, L"[release] refused the manifest from " + manifestUrl +
                             L": the signature does not verify under any key this updater trusts"))
      << log;

  // A failed copy: the system's own words. A folder where the file should go cannot be replaced.
  PublishManifest(SignedManifest("2.0", 2, {{"locked.dll", "", "2.0", "files/locked.dll", "new"}}));
  Publish(L"files\\locked.dll", "new");
  ASSERT_TRUE(CreateFolders(Installed(L"locked.dll")));
  RunJob("", true);
  log = ReadFileBytes(logPath);
  EXPECT_TRUE(Holds(log, L"[install] locked.dll not installed: a folder is in the way of " + tree.Root() +
                             L"locked.dll"))
      << log;

  // A file held open by another program: the system's own words.
  ASSERT_TRUE(::RemoveDirectoryW(Installed(L"locked.dll").c_str()));
  // The folder has to be removed first, as a file cannot be written under a name a folder still
  // holds.
  ASSERT_TRUE(WriteFileBytes(Installed(L"locked.dll"), "old"));
  {
    // Sharing read access but not delete access means the file can be read but not renamed, so the
    // install fails at the step that keeps the old file aside. The braces hold the handle until
    // RunJob has returned.
    win::FileHandle holder(::CreateFileW(Installed(L"locked.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    // The release with sequence 2 is offered again because its first install failed and so was not
    // recorded.
    RunJob("", true);
  }
  log = ReadFileBytes(logPath);
  // The expected text stops after the colon, since the system's message that follows depends on
  // the language of Windows.
  EXPECT_TRUE(Holds(log, L"[install] locked.dll not installed: cannot keep " + tree.Root() + L"locked.dll aside: "))
      << log;
  EXPECT_TRUE(Holds(log, L"(error ")) << "with the system's error number";
}

// What support needs to follow a run: which updater, what the user answered,
// what became of the client, and that the run ended.
TEST_F(JobTest, TheDiagnosticLogHoldsTheVersionTheAnswersAndTheEnd) {
  const std::wstring logPath = tree.AppDir() + L"Orv_Update.log";
  const std::wstring version = build::UpdaterVersion();
  ASSERT_FALSE(version.empty());
  // No job has run yet, so this line comes from setting up the window in SetUp.
  EXPECT_TRUE(Holds(ReadFileBytes(logPath), L"[start] Orv_Update " + version + L" in " + tree.AppDir()))
      << ReadFileBytes(logPath);

  Publish(L"files\\a.dll", "new a");
  ASSERT_TRUE(WriteFileBytes(Installed(L"a.dll"), "old a"));
  ::CopyFileW((ProgramFolder() + L"Orv.exe").c_str(), (tree.Root() + L"Orv.exe").c_str(), FALSE);
  remote::ChildProcess client(tree.Root() + L"Orv.exe");
  ASSERT_TRUE(remote::WaitForTopLevelWindow(L"Tfrmzelkamain", client.Id(), 20000));

  // `answers` is used up in the order the questions come; `logged` holds lines that must appear in
  // that run's part of the log.
  struct Step {
    std::vector<bool> answers;
    std::vector<std::wstring> logged;
  };
  // The steps build on each other: the first no leaves the client running, the second run closes
  // it, and the third finds it gone. Reordering them would change which questions are asked.
  const Step steps[] = {
      {{false}, {L"[client] asked to close the client for the update: the user answered no"}},
      {{true, true},
       {L"[client] asked to close the client for the update: the user answered yes", L"[client] the client closed",
        L"[client] asked to start the client again: the user answered yes",
        L"[client] starting " + tree.AppDir() + L"../Orv.exe again"}},
      // The client is gone now: the only question is whether to start it.
      {{false}, {L"[client] asked to start the client again: the user answered no; it is not started"}},
  };
  unsigned long long sequence = 0;
  for (const Step& step : steps) {
    // A newer release each time: an installed one is never offered again.
    PublishManifest(SignedManifest("2.0", ++sequence, {{"a.dll", "", "2.0", "files/a.dll", "new a"}}));
    // The log grows over all steps, so its length before the run marks where the new part starts.
    // Without this cut, a line from an earlier step could satisfy a later check.
    const size_t before = ReadFileBytes(logPath).size();
    answers = step.answers;
    RunJob("", true);
    const std::string log = ReadFileBytes(logPath).substr(before);
    for (const std::wstring& line : step.logged) EXPECT_TRUE(Holds(log, line)) << log;
  }
  EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a");
  // The fixture's openProgram just notes the path and starts nothing, which is why the client is
  // still gone in the third step.
  EXPECT_EQ(opened, (Lines{tree.AppDir() + L"../Orv.exe"})) << "started once, on the one yes";

  // Closed as the user closes it.
  const HWND handle = window->Handle();
  ::PostMessageW(handle, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(handle); }, 10000));
  EXPECT_TRUE(Holds(ReadFileBytes(logPath), L"[end] the window closes"));
}

TEST(DiagnosticLog, KeepsOneOlderFileWhenFull) {
  TempFolder folder;
  const std::wstring path = folder.Path() + L"Orv_Update.log";
  win::SetDiagnosticLog(path);
  const std::wstring line(1000, L'x');
  // Each event takes a little over 1,000 bytes, about 1.25 million in all, which has to exceed the
  // cap for an older file to appear.
  for (int i = 0; i < 1200; ++i) win::LogEvent(line + L" " + std::to_wstring(i) + L"\r\nsecond half");
  win::SetDiagnosticLog(L"");
  const std::string current = ReadFileBytes(path);
  const std::string older = ReadFileBytes(folder.Path() + L"Orv_Update.old.log");
  EXPECT_LE(current.size(), win::kDiagnosticLogCap);
  // An older file above half the cap shows that the log was moved aside when well filled, not
  // early.
  EXPECT_GT(older.size(), win::kDiagnosticLogCap / 2);
  // The CR and the LF each become one blank, hence the two blanks after 1199. It also shows that
  // the newest event is in the current file.
  EXPECT_NE(current.find(" 1199  second half\r\n"), std::string::npos) << "line breaks inside an event become blanks";
  EXPECT_EQ(current.substr(4, 1), "-") << "lines begin with the date";
}

TEST(DiagnosticLog, CountsWhatTheFileHeldAndLetsGoWhenClosed) {
  TempFolder folder;
  const std::wstring path = folder.Path() + L"Orv_Update.log";
  // Leaves room for exactly 100 bytes. The first event takes 24 for the stamp, 4 for the text and
  // 2 for the line end, 30 in all, and leaves 70.
  const std::string earlier(win::kDiagnosticLogCap - 100, 'y');
  WriteFileBytes(path, earlier);
  win::SetDiagnosticLog(path);
  win::LogEvent(L"fits");
  // Read while the log holds the file open.
  EXPECT_EQ(ReadFileBytes(path).find("fits\r\n"), earlier.size() + 24) << "appended after what was there";
  // Needs 24 + 200 + 2 = 226 bytes where 70 are left, so the full file is moved aside and this
  // line opens a new one.
  win::LogEvent(std::wstring(200, L'z'));
  EXPECT_EQ(ReadFileBytes(path).size(), 24 + 200 + 2u) << "the file's earlier bytes count toward the cap";
  EXPECT_EQ(ReadFileBytes(folder.Path() + L"Orv_Update.old.log").size(), earlier.size() + 24 + 4 + 2);

  // Closing lets go of the file but keeps its path, so the event logged after the deletion creates
  // the file anew.
  win::CloseDiagnosticLog();
  EXPECT_TRUE(::DeleteFileW(path.c_str())) << "closed, the file can go";
  win::LogEvent(L"again");
  win::SetDiagnosticLog(L"");
  EXPECT_EQ(ReadFileBytes(path).substr(24), "again\r\n") << "the next line opens it again";
}

}  // namespace
}  // namespace orv::test
