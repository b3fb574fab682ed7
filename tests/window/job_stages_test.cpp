// The update job's stages driven one by one: selection, download, install.
#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <iterator>

#include "job_fixture.h"
#include "manifest/local_version_record.h"
#include "remote/child_process.h"
#include "support/program_folder.h"
#include "support/signed_release.h"
#include "support/temp_folder.h"
#include "win/held_file.h"

namespace orv::test {
namespace {

using Lines = std::vector<std::wstring>;
using remote::ChildProcess;
using remote::WaitForTopLevelWindow;

using job::StageResult;

// Joins folder and name in list order and keeps duplicates, so a comparison checks order and
// repeats too.
std::vector<std::wstring> SelectedNames(const job::DownloadList& list) {
  std::vector<std::wstring> names;
  for (const job::DownloadRecord& record : list) names.push_back(record.dir + record.fileName);
  return names;
}

// Reads one release twice, first for files that differ and then under update-all. What is missing
// from both results was refused by a rule on its name, folder or address, not by its version.
TEST_F(JobTest, SelectionRules) {
  // Installed: a.dll 1.0, sub\b.dll 2.0 (with a blank after it), c.dll 3.0.
  manifest::StoreLocalVersionRecord(
      tree.AppDir(), BuildManifest("1.0", {{"a.dll", "", "1.0", "x"}, {"b.dll", "Sub\\", "2.0 ", "x"}, {"c.dll", "", "3.0", "x"}}));
  // Each row tries one rule. Versions are compared for difference after trimming, and folders
  // regardless of case: the recorded "Sub\" with "2.0 " equals the offered "sub\" with " 2.0".
  // Most refused rows carry an address and a version that would otherwise be taken, so the name or
  // folder alone decides.
  const std::string release = SignWithSequence(BuildManifest(
      "2.0", {
                 {"a.dll", "", "1.1", "files/a.dll"},            // differs: taken
                 {"b.dll", "sub\\", " 2.0", "files/b.dll"},      // equal after trimming and folding: skipped
                 {"c.dll", "", "3.0", ""},                       // no address: never taken
                 {"", "", "9", "files/x"},                       // no file name
                 {"orv_update.EXE", "", "9", "files/u.exe"},     // the updater itself, any case
                 {"Orv_Update.exe", "bin\\", "9", "files/u.exe"},
                 {"new.dll", "plugins\\", "", "files/new.dll"},  // not installed, empty version: only under update-all
                 {"n2.dll", "", "1", "files/n2.dll"},            // not installed: taken
                 {"evil.dll", "..\\", "1", "files/evil.dll"},    // traversal, both separator styles
                 {"evil.dll", "../", "1", "files/evil.dll"},
                 {"evil.dll", "a\\..\\..\\", "1", "files/evil.dll"},
                 {"C:evil.dll", "", "1", "files/evil.dll"},
                 {"evil.dll", "\\Windows\\", "1", "files/evil.dll"},
                 {"evil.dll", "/tmp/", "1", "files/evil.dll"},
                 {"e.dll:ads", "", "1", "files/evil.dll"},
                 {"sub\\e.dll", "", "1", "files/evil.dll"},
                 // Names Windows reads as another file or a device.
                 {"Orv_Update.exe.", "", "1", "files/u.exe"},      // trailing dots and spaces are stripped
                 {"a.dll", "lib.\\", "1", "files/a.dll"},
                 {"a.dll", "lib \\", "1", "files/a.dll"},
                 {"a.dll", ".\\Updater\\", "1", "files/a.dll"},
                 {"ORV_UP~1.EXE", "", "1", "files/u.exe"},         // a short 8.3 name
                 {"a.dll", "PROGRA~1\\", "1", "files/a.dll"},
                 {"NUL", "", "1", "files/a.dll"},                  // devices, with or without extension
                 {"con.txt", "", "1", "files/a.dll"},
                 {"NUL .txt", "", "1", "files/a.dll"},
                 {"com1.dll", "", "1", "files/a.dll"},
                 {"LPT\xC2\xB9", "", "1", "files/a.dll"},
                 {"a.dll", "aux\\", "1", "files/a.dll"},
                 {"Update.exe", "Updater\\Orv_", "1", "files/u.exe"},  // a folder running on into the name
                 {"a.dll", "lib", "1", "files/a.dll"},
                 // The updater's folder and anything in it.
                 {"a.dll", "Updater\\", "1", "files/a.dll"},
                 {"english.ini", "updater/language/", "1", "files/english.ini"},
                 {"Updater", "", "1", "files/a.dll"},
                 {"a.dll", "", "1.1", "files/a2.dll"},           // a duplicate gives a second record
                 {"v.dll", "", "1", "files/v.dll", "<version>2</version>"},  // first version element counts
             }));
  {
    auto job = StageJob();
    // Set apart from the release's 2.0, since equal main versions would end the stage with nothing
    // to update before the table is looked at.
    window->LocalMainVersion = L"1.0";
    const job::UpdateJob::Selected selected = Select(*job, release);
    EXPECT_EQ(selected.result, StageResult::kGoOn);
    // b.dll is out as equal, and new.dll because its empty version does not differ from that of a
    // file not installed. The second a.dll row stays in as its own record.
    ASSERT_EQ(SelectedNames(selected.downloads), (Lines{L"a.dll", L"n2.dll", L"a.dll", L"v.dll"}));
    // The manifest gives "files/a.dll"; the stage resolves it against the folder the manifest was
    // fetched from.
    EXPECT_EQ(selected.downloads[0].downUrl, server.BaseUrl() + L"OrvFGUpdate/files/a.dll");
    EXPECT_EQ(selected.downloads[0].version, L"1.1");
    EXPECT_EQ(selected.downloads[3].version, L"1") << "the first version element counts";
  }
  {
    auto job = StageJob(true);
    const job::UpdateJob::Selected selected = Select(*job, release);
    EXPECT_EQ(selected.result, StageResult::kGoOn);
    // Update-all adds sub\b.dll and new.dll, whose versions held them back before. c.dll stays out
    // for want of an address, and every refused path is still refused.
    EXPECT_EQ(SelectedNames(selected.downloads), (Lines{L"a.dll", L"sub\\b.dll", L"plugins\\new.dll", L"n2.dll", L"a.dll", L"v.dll"}));
  }
}

// The updater may have been started through the short 8.3 form of its folder's
// path; the folder keeps its own name for the rule.
TEST_F(JobTest, SelectionKnowsTheUpdatersFolderStartedUnderItsShortName) {
  // A space and thirteen characters do not fit an 8.3 name, so the short form must differ from the
  // long one.
  const std::wstring longDir = tree.Root() + L"Updater Tools\\";
  ASSERT_TRUE(CreateFolders(longDir));
  std::wstring shortDir(MAX_PATH, L'\0');
  const DWORD length = ::GetShortPathNameW(longDir.c_str(), shortDir.data(), MAX_PATH);
  ASSERT_GT(length, 0u);
  // On success the returned length leaves out the terminating null, so this cuts the buffer down
  // to the path itself.
  shortDir.resize(length);
  // On a volume that makes no short names the call gives back the long path. The test stops here
  // then, as it would prove nothing.
  ASSERT_EQ(shortDir.find(L"Updater Tools"), std::wstring::npos) << "no short name: " << shortDir;
  // Assigning alone would build the new window while the old one still exists; the reset ends the
  // old one first.
  window.reset();
  window = std::make_unique<app::UpdateWindow>(services, shortDir);
  ASSERT_TRUE(window->Create());
  // Select loads the record from the tree's own updater folder, so it is stored there even though
  // the window now runs from `shortDir`.
  manifest::StoreLocalVersionRecord(tree.AppDir(), BuildManifest("1.0", {}));
  auto job = StageJob(true);
  const job::UpdateJob::Selected selected = Select(
      *job, SignWithSequence(BuildManifest("2.0", {{"a.dll", "Updater Tools\\", "1", "files/a.dll"},
                                                   {"b.dll", "updater tools/sub/", "1", "files/b.dll"},
                                                   {"c.dll", "", "1", "files/c.dll"}})));
  // The two refused rows differ in letter case, separator and depth, so the long name is
  // recognised in each of these forms.
  EXPECT_EQ(SelectedNames(selected.downloads), (Lines{L"c.dll"}));
}

// The damaged record must neither end the stage nor count as an installed version. b.dll shows the
// second part: its empty version equals that of a file not installed, so it is left out, while
// a.dll with version 1 is taken.
TEST_F(JobTest, AnUnreadableLocalRecordListsNoFile) {
  ASSERT_TRUE(WriteFileBytes(manifest::LocalVersionRecordPath(tree.AppDir()), "<RootNode><broken>"));
  auto job = StageJob(false);
  const job::UpdateJob::Selected selected = Select(
      *job, SignWithSequence(BuildManifest("2.0", {{"a.dll", "", "1", "files/a.dll"}, {"b.dll", "", "", "files/b.dll"}})));
  EXPECT_EQ(selected.result, StageResult::kGoOn);
  EXPECT_EQ(SelectedNames(selected.downloads), (Lines{L"a.dll"})) << "as if nothing were installed";
}

TEST_F(JobTest, MainVersionLines) {
  // `local` goes into the window and `server` into the manifest. `lines` is the status text
  // expected after the line that announces the check.
  struct Case {
    const wchar_t* local;
    const char* server;
    bool all;
    StageResult result;
    Lines lines;
  };
  constexpr StageResult kGoOn = StageResult::kGoOn;
  constexpr StageResult kNewest = StageResult::kNothingToUpdate;
  // Versions are tested for equality, not order: local 3.0 against 2.0 still goes on. "2.0b"
  // equals "2.0B", and two empty versions are equal. Blanks around the server's version are shown
  // as they came. Update-all goes on despite equal versions, and an empty server version goes on
  // without any version line.
  const Case cases[] = {
      {L"2.0.0", " 2.0.1 ", false, kGoOn, {L"最新版本为： 2.0.1 ！", L"当前版本为：2.0.0！"}},
      {L"3.0", "2.0", false, kGoOn, {L"最新版本为：2.0！", L"当前版本为：3.0！"}},
      {L"2.0", "2.0", true, kGoOn, {L"最新版本为：2.0！", L"当前版本为：2.0！"}},
      {L"2.0b", "2.0B", false, kNewest, {L"最新版本为：2.0B！", L"当前已经是最新版本，无需升级！"}},
      {L"", "", false, kNewest, {L"最新版本为：！", L"当前已经是最新版本，无需升级！"}},
      {L"", "2.0", false, kGoOn, {L"最新版本为：2.0！", L"当前版本无法获取！"}},
      {L"1.0", "", false, kGoOn, {}},
  };
  for (const Case& c : cases) {
    // The status lines gather over all cases, so each case starts from an empty list.
    window->MemStatus.Clear();
    window->LocalMainVersion = c.local;
    auto job = StageJob(c.all);
    EXPECT_EQ(Select(*job, SignWithSequence(BuildManifest(c.server, {}))).result, c.result) << c.server;
    Lines lines = Log();
    lines.erase(lines.begin());  // the check line
    EXPECT_EQ(lines, c.lines) << c.server;
  }
  // Without mainversion or Struct the table still decides.
  window->MemStatus.Clear();
  window->LocalMainVersion = L"1.0";
  auto job = StageJob();
  EXPECT_EQ(Select(*job, SignManifestText("<RootNode><sequence>1</sequence></RootNode>")).result, StageResult::kGoOn);
  // Just the line that announces the check: with no main version in the manifest there is nothing
  // to say about versions.
  EXPECT_EQ(Log().size(), 1u);
}

// Gives each kind of transfer its own record in a single run, so it also shows that a failure does
// not keep the later records from being fetched.
TEST_F(JobTest, DownloadStageStagesOnlyCompleteTransfers) {
  Publish(L"files\\a.dll", "new a");
  Publish(L"files\\插件 b.dll", "new b");
  Publish(L"files\\cut.dll", std::string(5000, 'c'));
  // These three targets hold "earlier" beforehand, so a failed transfer that emptied or replaced
  // its target would show.
  ASSERT_TRUE(WriteFileBytes(Staged(L"lib\\kept.dll"), "earlier"));
  ASSERT_TRUE(WriteFileBytes(Staged(L"moved.dll"), "earlier"));
  ASSERT_TRUE(WriteFileBytes(Staged(L"cut.dll"), "earlier"));
  // The redirect leads to a file that exists. Were it followed, moved.dll would hold "new a"
  // instead of its earlier content.
  server.SetFault(L"/OrvFGUpdate/files/moved.dll", "redirect", "\"location\": \"/OrvFGUpdate/files/a.dll\"");
  // The body breaks off after 100 of its 5000 bytes, so the transfer starts well and fails midway.
  server.SetFault(L"/OrvFGUpdate/files/cut.dll", "truncate", "\"bytes\": 100");
  auto job = StageJob();
  const std::wstring base = server.BaseUrl() + L"OrvFGUpdate/files/";
  const job::DownloadList list = {
      {L"a.dll", L"lib\\sub\\", {}, base + L"a.dll"},
      {L"插件 b.dll", L"", {}, base + L"插件 b.dll"},
      {L"kept.dll", L"lib\\", {}, base + L"missing.dll"},
      {L"moved.dll", L"", {}, base + L"moved.dll"},
      {L"cut.dll", L"", {}, base + L"cut.dll"},
      {L"none.dll", L"", {}, L"  "},
      {L"new404.dll", L"", {}, base + L"missing.dll"},
  };
  // Transfer rules alone: an unverifying run requests files without a size or digest.
  job::UpdateJob::Downloaded downloaded = job->DownloadFiles(list, false);
  EXPECT_EQ(downloaded.result, StageResult::kGoOn);
  ASSERT_EQ(downloaded.staged.size(), list.size()) << "every record is handed on, staged or not";
  EXPECT_EQ(downloaded.staged[0].stagedPath, Staged(L"lib\\sub\\a.dll"));
  downloaded.staged.clear();  // lets go of the files it holds, so that plain readers can open them
  EXPECT_EQ(ReadFileBytes(Staged(L"lib\\sub\\a.dll")), "new a");
  EXPECT_EQ(ReadFileBytes(Staged(L"插件 b.dll")), "new b");
  EXPECT_EQ(ReadFileBytes(Staged(L"lib\\kept.dll")), "earlier") << "a failed transfer keeps the earlier file";
  EXPECT_EQ(ReadFileBytes(Staged(L"moved.dll")), "earlier") << "a redirect stages nothing";
  EXPECT_EQ(ReadFileBytes(Staged(L"cut.dll")), "earlier") << "a cut-off body stages nothing";
  // An address made of blanks counts as none: the record still gets its status line but no file.
  EXPECT_FALSE(FileExists(Staged(L"none.dll")));
  EXPECT_FALSE(FileExists(Staged(L"new404.dll")));
  // One line for each record, in list order, whether or not its transfer worked. The stage itself
  // adds no failure line.
  const Lines expected = {L"正在下载升级文件！", L"正在下载a.dll！", L"正在下载插件 b.dll！", L"正在下载kept.dll！",
                          L"正在下载moved.dll！", L"正在下载cut.dll！", L"正在下载none.dll！", L"正在下载new404.dll！"};
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(window->lblfilename.Text(), L"");
  EXPECT_EQ(window->propercent.Percent(), 0);
  // Nothing but the staged files is left in the staging folder.
  size_t files = 0;
  WIN32_FIND_DATAW found{};
  // Searches the top of the staging folder without descending. The three files counted are 插件
  // b.dll, moved.dll and cut.dll; a.dll and kept.dll lie below lib.
  win::FindHandle search(::FindFirstFileW(Staged(L"*").c_str(), &found));
  // FindFirstFileW has already delivered the first entry, so it is looked at before FindNextFileW
  // is asked for another.
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
  } while (search && ::FindNextFileW(search.Get(), &found));
  EXPECT_EQ(files, 3u) << "no partial file is left behind";
}

// Follows one file from download to install and checks that no other handle can change it in
// between. Otherwise the bytes installed might differ from the bytes hashed.
TEST_F(JobTest, TheInstalledFileIsTheOneThatWasHashed) {
  const std::string content(300000, 'h');
  Publish(L"files\\h.dll", content);
  ASSERT_TRUE(WriteFileBytes(Installed(L"lib\\h.dll"), "old h"));
  const std::string hex = Sha256Hex(content);
  // Unlike the list in the test above, this record carries size and digest, which the verifying
  // run below needs.
  const job::DownloadList list = {{L"h.dll", L"lib\\", L"2", server.BaseUrl() + L"OrvFGUpdate/files/h.dll",
                                   content.size(), std::wstring(hex.begin(), hex.end())}};
  auto job = StageJob();
  job::UpdateJob::Downloaded downloaded = job->DownloadFiles(list, true);
  ASSERT_EQ(downloaded.result, StageResult::kGoOn);
  // A reference into `downloaded`: the file stays held as long as that list keeps its entry, so
  // the list must not be cleared before the install.
  const job::StagedFile& staged = downloaded.staged.at(0);
  ASSERT_TRUE(staged.held);
  EXPECT_EQ(staged.held->Sha256Hex(), std::optional<std::string>(hex)) << "hashed as it was received";
  // Held from download to install: nobody else may write, rename or delete it.
  const std::wstring path = Staged(L"lib\\h.dll");
  // This request itself shares everything, so a refusal can come only from the way the staged file
  // is held, not from the second handle's own terms.
  win::FileHandle writer(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(writer) << "a second writer is refused";
  EXPECT_FALSE(::DeleteFileW(path.c_str()));
  EXPECT_FALSE(::MoveFileExW(path.c_str(), (path + L".other").c_str(), MOVEFILE_REPLACE_EXISTING));
  // The reader has to allow writing and deleting by others, because the handle that holds the file
  // has such access. A reader that shared only reading would be refused.
  win::FileHandle reader(::CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       0, nullptr));
  EXPECT_TRUE(reader) << "reading stays possible";
  // Closed before the install, so that the test's own handle plays no part when the file is moved.
  reader.Reset();

  // Can run on the test thread because no client is running, so the stage need not wait for one
  // while the window answers.
  EXPECT_EQ(job->InstallFiles(downloaded.staged, true), StageResult::kGoOn);
  job->WaitForCommittedInstall();
  EXPECT_EQ(ReadFileBytes(Installed(L"lib\\h.dll")), content);
  EXPECT_FALSE(FileExists(path)) << "moved into place, not copied";
}

// Foretells the next name and occupies it, which forces the second CreateUnique to meet an
// existing file. It must pass on to another name and leave the foreign content alone.
TEST(HeldFile, ANewFileNeverTakesOverOneThatIsThere) {
  TempFolder folder;
  win::HeldFile first{std::wstring()};
  std::wstring error;
  ASSERT_TRUE(first.CreateUnique(folder.Path(), error)) << error;
  // Names are numbered: the next one is made already, by someone else.
  const std::wstring name = first.Path().substr(folder.Path().size());
  // Three letters, eight digits and four for the extension make 15. The parsing below relies on
  // the digits starting at index 3.
  ASSERT_EQ(name.size(), 15u) << "orv, eight hex digits, .tmp";
  wchar_t next[16] = {};
  // Reads the eight digits as hexadecimal and adds one: orv0000002A.tmp gives orv0000002B.tmp. The
  // buffer's 16 places hold the 15 characters and the terminating null.
  std::swprintf(next, std::size(next), L"orv%08X.tmp", std::wcstoul(name.substr(3, 8).c_str(), nullptr, 16) + 1);
  ASSERT_TRUE(WriteFileBytes(folder.Path() + next, "someone else's"));

  win::HeldFile second{std::wstring()};
  ASSERT_TRUE(second.CreateUnique(folder.Path(), error)) << error;
  EXPECT_NE(second.Path(), first.Path());
  EXPECT_NE(second.Path(), folder.Path() + next);
  EXPECT_EQ(ReadFileBytes(folder.Path() + next), "someone else's");
  first.Discard();
  second.Discard();
  // The path can still be asked for after Discard, although the file is gone.
  EXPECT_FALSE(FileExists(first.Path()));
  EXPECT_FALSE(FileExists(second.Path()));

  win::HeldFile nowhere{std::wstring()};
  // The folder does not exist, so no number could help: the call has to fail, and its error must
  // name the place.
  EXPECT_FALSE(nowhere.CreateUnique(folder.Path() + L"missing\\", error));
  EXPECT_NE(error.find(L"missing"), std::wstring::npos) << error;
}

// With nothing to fetch the stage still makes its folder and writes its opening line, and it ends
// as a success.
TEST_F(JobTest, DownloadStageWithAnEmptyList) {
  auto job = StageJob();
  EXPECT_EQ(job->DownloadFiles({}, true).result, StageResult::kGoOn);
  EXPECT_TRUE(FolderExists(tree.AppDir() + L"DownLoad"));
  EXPECT_EQ(Log(), Lines{L"正在下载升级文件！"});
}

// Runs the install stage on a worker, as in a job, so that the window keeps
// answering while the stage waits for the client.
StageResult InstallOnAWorker(job::UpdateJob& job, job::StagedFiles staged) {
  // Starts as a failure. The worker writes it before it sets `done`, and the caller reads it after
  // the join, so a plain variable is enough.
  StageResult result = StageResult::kFailed;
  std::atomic<bool> done{false};
  std::thread stage([&] {
    result = job.InstallFiles(staged, true);
    // Done on the worker too and before `done` is set, so that callers can look at the installed
    // files as soon as this function returns.
    job.WaitForCommittedInstall();
    done = true;
  });
  // An expectation, not an assertion: a timeout must not leave the function before the join, as
  // destroying a thread that is still joinable ends the program. The lambda also refers to locals
  // and to `staged`, which have to outlive it.
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 30000));
  stage.join();
  return result;
}

// The client stand-in Orv.exe in the installation, running with a setting.
class RunningClient {
 public:
  // `onExit` is put into the settings file as it is, so a caller can append further settings after
  // a line break, as the "linger" test does.
  RunningClient(const InstallationTree& tree, const char* onExit) {
    ::CopyFileW((ProgramFolder() + L"Orv.exe").c_str(), (tree.Root() + L"Orv.exe").c_str(), FALSE);
    WriteFileBytes(tree.Root() + L"client_stub.ini", std::string("[stub]\r\non_exit=") + onExit + "\r\n");
    process_ = std::make_unique<ChildProcess>(tree.Root() + L"Orv.exe");
    window_ = WaitForTopLevelWindow(L"Tfrmzelkamain", process_->Id(), 20000);
  }
  // A constructor cannot use ASSERT_TRUE, so a window that did not appear within 20 s is reported
  // here, and each test asserts it before going on.
  bool Ready() const { return window_ != nullptr; }
  ChildProcess& Process() { return *process_; }

 private:
  std::unique_ptr<ChildProcess> process_;
  HWND window_ = nullptr;
};

TEST_F(JobTest, InstallStageWithTheClient) {
  struct Case {
    const char* client;  // nullptr: not running
    bool agree;
    StageResult result;
    Lines lines;
  };
  constexpr StageResult kGoOn = StageResult::kGoOn;
  constexpr StageResult kFailed = StageResult::kFailed;
  // Two ways to fail: the user says no, which leaves the client alone, or the user says yes and
  // the client ignores the request. In both, the line announcing the file update is missing
  // because no file is touched.
  const Case cases[] = {
      {nullptr, true, kGoOn, {L"正在更新文件！", L"a.dll更新完毕！", L"全部文件更新完毕！"}},
      {"close", true, kGoOn,
       {L"正在退出沃柯Orv主程序，以准备升级!", L"正在更新文件！", L"a.dll更新完毕！", L"全部文件更新完毕！"}},
      {"close", false, kFailed, {L"升级中止!"}},
      {"ignore", true, kFailed, {L"正在退出沃柯Orv主程序，以准备升级!", L"退出沃柯Orv主程序失败，请手动退出!"}},
  };
  for (const Case& c : cases) {
    window->MemStatus.Clear();
    questions.clear();
    ASSERT_TRUE(WriteFileBytes(Installed(L"a.dll"), "old a"));
    // Declared inside the loop, so each case lets go of its client before the next one starts its
    // own.
    std::unique_ptr<RunningClient> client;
    if (c.client != nullptr) {
      client = std::make_unique<RunningClient>(tree, c.client);
      ASSERT_TRUE(client->Ready());
    }
    answers = {c.agree};
    // Puts the buttons into the busy state first; otherwise the idle check for "ignore" would hold
    // without the stage doing anything.
    window->SetBusyButtons();
    auto job = StageJob();
    const StageResult result = InstallOnAWorker(*job, PrepareInstall({{"a.dll", "", "2", "", "new a"}}));
    EXPECT_EQ(result, c.result) << (c.client ? c.client : "none");
    EXPECT_EQ(Log(), c.lines) << (c.client ? c.client : "none");
    EXPECT_EQ(questions.size(), c.client ? 1u : 0u);
    EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), c.result == kGoOn ? "new a" : "old a");
    // A successful install moves the staged file away; a failed one leaves it for the next run.
    EXPECT_EQ(FileExists(Staged(L"a.dll")), c.result != kGoOn);
    if (c.client != nullptr && std::string(c.client) == "ignore") {
      EXPECT_TRUE(Idle()) << "buttons idle before the line";
    }
    if (c.client != nullptr && c.agree) {
      const std::string log = ReadFileBytes(tree.Root() + L"client_stub.log");
      SYSTEMTIME now{};
      ::GetLocalTime(&now);
      EXPECT_NE(log.find(std::to_string(now.wDay) + " " + std::to_string(now.wYear)), std::string::npos) << log;
    }
  }
}

// The vanished window alone must not count as the client's end: a.dll is still held then, and
// replacing it would fail.
TEST_F(JobTest, AClientWhoseProcessOutlivesItsWindowIsWaitedFor) {
  // The stand-in closes its window at once but lives on for 6 s, holding a.dll.
  ASSERT_TRUE(WriteFileBytes(Installed(L"a.dll"), "old a"));
  // Adds two settings through the exit text: how long the process lives on, and which file it
  // holds meanwhile.
  RunningClient client(tree, "linger\r\nlinger_ms=6000\r\nhold=a.dll");
  ASSERT_TRUE(client.Ready());
  answers = {true};
  auto job = StageJob();
  const ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(InstallOnAWorker(*job, PrepareInstall({{"a.dll", "", "2", "", "new a"}})), StageResult::kGoOn);
  const ULONGLONG took = ::GetTickCount64() - start;
  EXPECT_NE(ReadFileBytes(tree.Root() + L"client_stub.log").find("ended"), std::string::npos)
      << "the install began only after the client's process had ended";
  EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a");
  // Half a second below the 6 s leaves room for inexact timers, yet a stage that went by the
  // window alone would end far too early to pass.
  EXPECT_GE(took, 5500u);
  EXPECT_LT(took, 12000u) << "bounded by the process, not by the longest wait";
}

TEST_F(JobTest, AClientThatNeverAnswersCountsAsRunning) {
  RunningClient client(tree, "hang");
  ASSERT_TRUE(client.Ready());
  answers = {true};
  auto job = StageJob();
  // The stage has to give up by itself within the 30 s that InstallOnAWorker pumps for, and no
  // file may be installed.
  EXPECT_EQ(InstallOnAWorker(*job, PrepareInstall({{"a.dll", "", "2", "", "new a"}})), StageResult::kFailed);
  EXPECT_EQ(Log().back(), L"退出沃柯Orv主程序失败，请手动退出!");
  EXPECT_FALSE(FileExists(Installed(L"a.dll")));
}

TEST_F(JobTest, AFileThatCannotBeReplacedPutsEveryFileBack) {
  // A folder where the file should go cannot be replaced by a file.
  ASSERT_TRUE(CreateFolders(Installed(L"locked.dll")));
  ASSERT_TRUE(WriteFileBytes(Installed(L"b.dll"), "old b"));
  auto job = StageJob();
  // The order matters: a.dll needs new folders, b.dll replaces a file, locked.dll fails, and c.dll
  // is not reached. Undoing therefore covers a new file, a replaced file and new folders.
  job::StagedFiles staged = PrepareInstall({{"a.dll", "new\\deep\\", "2", "", "new a"},
                                            {"b.dll", "", "2", "", "new b"},
                                            {"locked.dll", "", "2", "", "new locked"},
                                            {"c.dll", "", "2", "", "new c"}});
  EXPECT_EQ(job->InstallFiles(staged, true), StageResult::kFailed);
  // The lines for a.dll and b.dll stay although both are undone afterwards; the list tells what
  // was tried, in order.
  EXPECT_EQ(Log(), (Lines{L"正在更新文件！", L"a.dll更新完毕！", L"b.dll更新完毕！", L"locked.dll更新失败！"}));
  EXPECT_EQ(ReadFileBytes(Installed(L"b.dll")), "old b") << "put back";
  EXPECT_FALSE(FolderExists(Installed(L"new"))) << "the folders the install made are gone again";
  EXPECT_FALSE(FileExists(Installed(L"c.dll"))) << "nothing after the failed file is touched";
  staged.clear();  // lets go of the staged files
  // a.dll and b.dll had already been moved into the installation, so finding them here shows that
  // undoing moves them back to the staging folder.
  for (const wchar_t* name : {L"new\\deep\\a.dll", L"b.dll", L"locked.dll", L"c.dll"}) {
    EXPECT_TRUE(FileExists(Staged(name))) << "staged for the next run";
  }
  EXPECT_FALSE(FileExists(tree.AppDir() + L"Orv_Update.journal")) << "nothing is left to undo";
  WIN32_FIND_DATAW found{};
  win::FindHandle search(::FindFirstFileW(Installed(L"orv~*").c_str(), &found));
  // An old b.dll kept under a temporary name in the root would match the pattern, so no match
  // means it went back under its own name.
  EXPECT_FALSE(search) << "nothing kept aside is left";
}

TEST_F(JobTest, AMissingStagedFileFailsTheInstall) {
  auto job = StageJob();
  // Naming the file in `unstaged` gives a full record, digest included, whose staged path leads to
  // nothing.
  job::StagedFiles staged = PrepareInstall({{"gone.dll", "", "2", "", "content"}}, {"gone.dll"});
  EXPECT_EQ(job->InstallFiles(staged, true), StageResult::kFailed);
  // The file fails like one that cannot be replaced: it gets its own failure line, and the closing
  // line for all files is missing.
  EXPECT_EQ(Log(), (Lines{L"正在更新文件！", L"gone.dll更新失败！"}));
  EXPECT_FALSE(FileExists(Installed(L"gone.dll")));
}

}  // namespace
}  // namespace orv::test
