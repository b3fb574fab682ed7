// A release is installed whole or not at all: a bad file, a file that cannot
// be replaced, a record that cannot be written or a killed run leaves the
// installation exactly as it was, and the client running.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "base/journal_lines.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "job_fixture.h"
#include "remote/child_process.h"
#include "support/program_folder.h"
#include "win/crypto.h"
#include "win/handle.h"

namespace orv::test {
namespace {

using Lines = std::vector<std::wstring>;
using Snapshot = std::map<std::wstring, std::string>;

const std::vector<ReleaseFile> kOldFiles = {{"a.dll", "", "1.0", "files/a.dll", "old a"},
                                            {"b.dll", "lib\\", "1.0", "files/b.dll", "old b"},
                                            {"c.dll", "", "1.0", "files/c.dll", "old c"}};
// The order matters: the tests expect a.dll to be installed first and d.dll last, and use entry 1
// as b.dll. d.dll has no counterpart in the old release and lies in two folders that the install
// has to make and, on failure, remove again. All names of kOldFiles occur here too.
const std::vector<ReleaseFile> kNewFiles = {{"a.dll", "", "2.0", "files/a.dll", "new a"},
                                            {"b.dll", "lib\\", "2.0", "files/b.dll", "new b, longer"},
                                            {"c.dll", "", "2.0", "files/c.dll", "new c"},
                                            {"d.dll", "plugins\\new\\", "2.0", "files/d.dll", "new d"}};

// Text that is not valid UTF-8 becomes an empty string, without a failure.
std::wstring Wide(const std::string& text) { return DecodeUtf8(text).value_or(L""); }

// The log is read as bytes, so the wide text is encoded as UTF-8 before it is searched for.
bool Holds(const std::string& text, const std::wstring& part) { return text.find(EncodeUtf8(part)) != std::string::npos; }

// An installation of release 1.0 and a server offering 2.0. A test runs a job and compares Now()
// with one of two whole states, `before` or NewRelease(), so a half installed release fails either
// way.
class WholeReleaseTest : public JobTest {
 protected:
  // The base comes first, since the installation tree and the server are used right after it. The
  // snapshot comes last, when the old files and their record are in place.
  void SetUp() override {
    JobTest::SetUp();
    oldRecord = SignedManifest("1.0", 1, kOldFiles);
    newRecord = SignedManifest("2.0", 2, kNewFiles);
    for (const ReleaseFile& file : kOldFiles) ASSERT_TRUE(WriteFileBytes(Installed(Place(file)), file.content));
    ASSERT_TRUE(WriteFileBytes(RecordPath(), oldRecord));
    for (const ReleaseFile& file : kNewFiles) Publish(L"files\\" + Wide(file.fileName), file.content);
    PublishManifest(newRecord);
    before = Now();
  }

  // Path below the installation folder, also the key in a Snapshot. `dir` is empty or ends with a
  // backslash, so the parts are simply joined: "lib\\" and "b.dll" give lib\b.dll.
  static std::wstring Place(const ReleaseFile& file) { return Wide(file.dir + file.fileName); }
  // The record lies in the installation's root, while the journal and the diagnostic log lie in
  // AppDir().
  std::wstring RecordPath() const { return tree.Root() + L"Version.xml"; }

  // Every client file and the record as they are now.
  Snapshot Now() const {
    Snapshot files;
    // Walks the new release's list, as it also covers d.dll. A file that is absent is entered as
    // "(none)", so `before` says that d.dll is missing, and one left behind by a failed install
    // shows up as a difference.
    for (const ReleaseFile& file : kNewFiles) {
      const std::wstring path = Installed(Place(file));
      files[Place(file)] = FileExists(path) ? ReadFileBytes(path) : "(none)";
    }
    files[L"Version.xml"] = ReadFileBytes(RecordPath());
    return files;
  }
  // Has the same keys as Now(), or the two maps could never be equal.
  Snapshot NewRelease() const {
    Snapshot files;
    for (const ReleaseFile& file : kNewFiles) files[Place(file)] = file.content;
    files[L"Version.xml"] = newRecord;
    return files;
  }

  // Nothing of the updater's beside the client's files.
  void ExpectNothingLeftBeside(bool installed = false) {
    // A journal still there would mean an install that the next start has to undo or finish.
    EXPECT_FALSE(FileExists(tree.AppDir() + L"Orv_Update.journal"));
    // Looks for the orv~ temporaries in the two folders that hold files of the old release.
    for (const std::wstring& folder : {tree.Root(), tree.Root() + L"lib\\"}) {
      WIN32_FIND_DATAW found{};
      win::FindHandle search(::FindFirstFileW((folder + L"orv~*").c_str(), &found));
      EXPECT_FALSE(search) << "left in " << EncodeUtf8(folder) << ": " << EncodeUtf8(found.cFileName);
    }
    // After a success the plugins folder belongs to the release, so it is checked only when the
    // install failed or was undone.
    if (!installed) {
      EXPECT_FALSE(FolderExists(tree.Root() + L"plugins")) << "a folder the install made and left empty";
    }
  }

  std::string DiagnosticLog() const { return ReadFileBytes(tree.AppDir() + L"Orv_Update.log"); }

  // An update-all job that fetches the manifest, with `answers` to its questions.
  void Update(std::vector<bool> given = {false}) {
    // Log lines and questions of an earlier run are dropped, so that checks such as
    // questions.empty() speak of this run alone.
    window->MemStatus.Clear();
    questions.clear();
    // Answers are used in the order of the questions. With a client running, {true, false} agrees
    // to close it and then declines to start it again; without one, the default {false} declines
    // the start offered after a success.
    answers = std::move(given);
    RunJob("", true);
  }

  std::string oldRecord;
  std::string newRecord;
  Snapshot before;
};

// The client stand-in, running in the installation while a job runs.
class RunningClient {
 public:
  explicit RunningClient(const InstallationTree& tree) : log_(tree.Root() + L"client_stub.log") {
    ::CopyFileW((ProgramFolder() + L"Orv.exe").c_str(), (tree.Root() + L"Orv.exe").c_str(), FALSE);
    ::DeleteFileW(log_.c_str());
    process_ = std::make_unique<remote::ChildProcess>(tree.Root() + L"Orv.exe");
    window_ = remote::WaitForTopLevelWindow(L"Tfrmzelkamain", process_->Id(), 20000);
  }
  // False when the window did not appear within the wait.
  bool Ready() const { return window_ != nullptr; }
  bool Running() const { return process_->Running(); }
  std::string Log() const { return ReadFileBytes(log_); }

 private:
  std::wstring log_;
  std::unique_ptr<remote::ChildProcess> process_;
  HWND window_ = nullptr;
};

// Another program (the stand-in without a window) holding a client file
// open, shared with nobody.
class FileHolder {
 public:
  // Runs from a folder of its own below the root, so the held path is written relative to it:
  // lib\b.dll becomes ..\lib\b.dll in the ini.
  FileHolder(const InstallationTree& tree, const std::wstring& relative) {
    const std::wstring folder = tree.Root() + L"holder\\";
    CreateFolders(folder);
    ::CopyFileW((ProgramFolder() + L"Orv.exe").c_str(), (folder + L"Orv.exe").c_str(), FALSE);
    WriteFileBytes(folder + L"client_stub.ini", "[stub]\r\nwindow=0\r\nhold=..\\" + EncodeUtf8(relative) + "\r\n");
    process_ = std::make_unique<remote::ChildProcess>(folder + L"Orv.exe");
    for (int waited = 0; waited < 200 && !holding_; ++waited) {
      // A log left by an earlier holder would answer at once, which is why the test that makes
      // holders in a loop deletes it after each round.
      holding_ = ReadFileBytes(folder + L"client_stub.log").find("holding") != std::string::npos;
      if (!holding_) ::Sleep(50);
    }
  }
  bool Holding() const { return holding_; }
  // Ends the hold by dropping the process; the object itself can stay.
  void Release() { process_.reset(); }

 private:
  std::unique_ptr<remote::ChildProcess> process_;
  bool holding_ = false;
};

TEST_F(WholeReleaseTest, ABadFileEndsTheJobBeforeTheClientIsAskedToClose) {
  struct Case {
    const char* what;
    const char* fault;     // of the test server, for b.dll; nullptr: none
    const char* settings;
    const char* served;    // what the server holds as b.dll; nullptr: the signed file
  };
  // The faults touch b.dll alone, while the other files arrive whole. In the last case the server
  // answers normally and "new b, lonGer" is as long as the signed content, 13 bytes, so its size
  // gives nothing away and only the content check can refuse it.
  const Case cases[] = {
      {"an error answer", "status", R"("status": 500)", nullptr},
      {"a connection reset", "close", R"("reset": true)", nullptr},
      {"a body cut short", "truncate", R"("bytes": 4)", nullptr},
      {"a body too long", "oversize", R"("extra": 3)", nullptr},
      {"a flipped byte", nullptr, "", "new b, lonGer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server.ClearFaults());
    if (c.fault) {
      ASSERT_TRUE(server.SetFault(L"/OrvFGUpdate/files/b.dll", c.fault, c.settings));
    }
    if (c.served) Publish(L"files\\b.dll", c.served);
    RunningClient client(tree);
    ASSERT_TRUE(client.Ready());

    // Answers are ready for both questions, so it is the job itself that has to refrain from
    // asking.
    Update({true, false});
    EXPECT_TRUE(questions.empty()) << "the client is not asked to close";
    EXPECT_EQ(client.Log(), "started\r\n") << "the client never got the exit request";
    EXPECT_TRUE(client.Running());
    EXPECT_EQ(Now(), before) << "every client file and the record as they were";
    EXPECT_EQ(Log().back(), L"b.dll更新失败！");
    EXPECT_TRUE(Idle());
    // The window names the bare file, the diagnostic log its path below the installation and the
    // reason.
    EXPECT_TRUE(Holds(DiagnosticLog(), L"[check] lib\\b.dll cannot be installed: ")) << "the log says why";
    ExpectNothingLeftBeside();

    // Once the server is right again, the next run installs the release.
    ASSERT_TRUE(server.ClearFaults());
    // Puts the signed bytes back on the server; this matters after the flipped byte, where the
    // file itself was replaced.
    Publish(L"files\\b.dll", kNewFiles[1].content);
    Update({true, false});
    EXPECT_EQ(Now(), NewRelease());
    EXPECT_EQ(Log().back(), L"升级成功，请重新运行程序！");
    ExpectNothingLeftBeside(true);

    // The old release again for the next case.
    ::DeleteFileW(Installed(L"plugins\\new\\d.dll").c_str());
    ::RemoveDirectoryW(Installed(L"plugins\\new").c_str());
    ::RemoveDirectoryW(Installed(L"plugins").c_str());
    // The next case compares with `before` again, so 1.0 has to be restored completely. d.dll and
    // its folders go first, innermost folder before the outer one, since RemoveDirectoryW takes
    // only an empty folder.
    for (const ReleaseFile& file : kOldFiles) ASSERT_TRUE(WriteFileBytes(Installed(Place(file)), file.content));
    ASSERT_TRUE(WriteFileBytes(RecordPath(), oldRecord));
  }
}

TEST_F(WholeReleaseTest, AFileThatCannotBeReplacedPutsEveryFileBack) {
  struct Case {
    const char* what;
    bool readOnly;  // as well as held open
  };
  const std::wstring b = Installed(L"lib\\b.dll");
  for (const Case c : {Case{"held open by another program", false}, Case{"read-only and held open", true}}) {
    SCOPED_TRACE(c.what);
    if (c.readOnly) {
      ASSERT_TRUE(::SetFileAttributesW(b.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    // b.dll is the second file to be installed. When it fails, a.dll has already been replaced, so
    // there is something to put back.
    auto holder = std::make_unique<FileHolder>(tree, L"lib\\b.dll");
    ASSERT_TRUE(holder->Holding());
    Update();
    const Lines lines = Log();
    // Cuts off the lines of the download. What remains also shows that c.dll and d.dll were not
    // tried after the failure. If the line is missing, the range is empty and the comparison fails
    // without reading past the end.
    const auto installing = std::find(lines.begin(), lines.end(), L"正在更新文件！");
    EXPECT_EQ(Lines(installing, lines.end()), (Lines{L"正在更新文件！", L"a.dll更新完毕！", L"b.dll更新失败！"}));
    EXPECT_TRUE(Idle());
    ExpectNothingLeftBeside();
    // Once the file is free, it can be read again: all as it was.
    holder->Release();
    EXPECT_EQ(Now(), before) << "the file before it is back, the record unchanged";
    // Compared with the case's own flag, so both a lost attribute and one that was not there
    // before would show.
    EXPECT_EQ((::GetFileAttributesW(b.c_str()) & FILE_ATTRIBUTE_READONLY) != 0, c.readOnly)
        << "the file put back keeps its attribute";
    // The failure comes when the old file is to be moved away, before the new one could take its
    // place.
    EXPECT_TRUE(Holds(DiagnosticLog(), L"cannot keep " + b + L" aside"));

    // The next run installs everything.
    Update();
    EXPECT_EQ(Now(), NewRelease());
    ExpectNothingLeftBeside(true);
    ::SetFileAttributesW(b.c_str(), FILE_ATTRIBUTE_NORMAL);
    for (const ReleaseFile& file : kOldFiles) ASSERT_TRUE(WriteFileBytes(Installed(Place(file)), file.content));
    ::DeleteFileW(Installed(L"plugins\\new\\d.dll").c_str());
    ::RemoveDirectoryW(Installed(L"plugins\\new").c_str());
    ::RemoveDirectoryW(Installed(L"plugins").c_str());
    ASSERT_TRUE(WriteFileBytes(RecordPath(), oldRecord));
    ::DeleteFileW((tree.Root() + L"holder\\client_stub.log").c_str());
  }
}

// Files copied from a disc, or marked so by some tool, are read-only: they
// are replaced as any other, the record too, and the new ones are not.
TEST_F(WholeReleaseTest, ReadOnlyFilesAreReplaced) {
  // One file in a subfolder, one in the root, and the record, which is replaced at a different
  // step from the files.
  const std::wstring paths[] = {Installed(L"lib\\b.dll"), Installed(L"a.dll"), RecordPath()};
  for (const std::wstring& path : paths) ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  Update();
  EXPECT_EQ(Log().back(), L"升级成功，请重新运行程序！");
  EXPECT_EQ(Now(), NewRelease());
  for (const std::wstring& path : paths) {
    // Masks the one bit, as other attributes, such as the archive bit, may well be set on a new
    // file.
    EXPECT_EQ(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << EncodeUtf8(path);
  }
  ExpectNothingLeftBeside(true);
}

TEST_F(WholeReleaseTest, ARecordThatCannotBeWrittenPutsEveryFileBack) {
  struct Case {
    const char* what;
    bool readOnly;  // as well as held open
  };
  // A read-only record is replaced (ReadOnlyFilesAreReplaced); one held open is not, read-only or not.
  for (const Case c : {Case{"held open", false}, Case{"read-only and held open", true}}) {
    SCOPED_TRACE(c.what);
    win::FileHandle holder;
    if (c.readOnly) {
      ASSERT_TRUE(::SetFileAttributesW(RecordPath().c_str(), FILE_ATTRIBUTE_READONLY));
    }
    // Shares reading but neither writing nor deleting: the job can still read the installed
    // record, yet cannot replace or rename it while this handle is open.
    holder.Reset(::CreateFileW(RecordPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    Update();
    const Lines lines = Log();
    ASSERT_GE(lines.size(), 3u);
    // The record is the last step, after all four files are in place, so this failure has the most
    // to undo. The line saying that all files are done comes before it and is no promise of
    // success.
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()), (Lines{L"d.dll更新完毕！", L"全部文件更新完毕！", L"Version.xml更新失败！"}))
        << "no success line";
    holder.Reset();
    ::SetFileAttributesW(RecordPath().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Now(), before) << "every file back";
    // The offer to start the client belongs to a success, so a run that was undone must not reach
    // it.
    EXPECT_TRUE(questions.empty()) << "nobody is offered to start the client";
    ExpectNothingLeftBeside();
  }
}

TEST_F(WholeReleaseTest, ARecordThatCannotBeReadListsNoFile) {
  // An empty record and one that breaks off inside an element.
  for (const char* record : {"", "<?xml version=\"1.0\"?><RootNode><mainversion>1.0</main"}) {
    SCOPED_TRACE(record);
    // The round before installed the new release over these, so the old bytes are written again.
    for (const ReleaseFile& file : kOldFiles) ASSERT_TRUE(WriteFileBytes(Installed(Place(file)), file.content));
    ASSERT_TRUE(WriteFileBytes(RecordPath(), record));
    window->MemStatus.Clear();
    answers = {false};
    // This job picks files by comparing with the record. An unreadable one gives nothing to
    // compare with, so no file may be skipped as up to date.
    RunJob();  // "更新": only the files whose version differs
    EXPECT_EQ(Now(), NewRelease()) << "every file of the release is installed";
    EXPECT_EQ(Log().back(), L"升级成功，请重新运行程序！");
    EXPECT_TRUE(Holds(DiagnosticLog(), L"cannot be read: it counts as listing no file"));
  }
}

TEST_F(WholeReleaseTest, AnythingAddedAfterSigningKeepsTheReleaseOut) {
  // Edits the first place where `from` occurs in the signed manifest and leaves the signature as
  // it was. A text that is not found fails the test through EXPECT, since ASSERT cannot be used in
  // a function that returns a value.
  const auto with = [this](const std::string& from, const std::string& to) {
    std::string text = newRecord;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    const char* what;
    std::string manifest;
    bool refused;
  };
  // Whitespace between elements may change after signing; any other addition tried here breaks the
  // signature. The accepted case has to stay last: it installs 2.0 and nothing restores the old
  // release, so a refused case after it would no longer match `before`.
  const Case cases[] = {
      {"an element in an entry", with("<plugname/>", "<plugname/><run>evil.exe</run>"), true},
      {"a value of an entry", with("<plugname/>", "<plugname>evil</plugname>"), true},
      {"an element of the root", with("<Struct>", "<homepage>http://evil.invalid/</homepage><Struct>"), true},
      {"an attribute", with("<File>", "<File run=\"evil.exe\">"), true},
      {"a comment in Struct", with("<Struct>", "<Struct><!-- evil -->"), true},
      {"text between entries", with("</File>", "</File>evil"), true},
      {"a processing instruction after the root", newRecord + "<?evil run?>", true},
      {"a comment before the root", with("<RootNode>", "<!-- evil --><RootNode>"), true},
      {"only other whitespace", with("<Struct>", "\r\n\t<Struct>"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PublishManifest(c.manifest);
    // Emptied after publishing and before the run, so the entries read below are this run's
    // requests.
    ASSERT_TRUE(server.ClearLog());
    Update();
    if (c.refused) {
      EXPECT_EQ(Log().back(), L"升级文件信息未通过验证，请联系发布者！");
      // Waits for one entry, the manifest's own request, so that the loop has something to look
      // at.
      for (const ServerLogEntry& entry : server.WaitForLog(1)) {
        EXPECT_EQ(entry.path, L"/OrvFGUpdate/Version.xml") << "no file is requested";
      }
      EXPECT_EQ(Now(), before);
    } else {
      EXPECT_EQ(Log().back(), L"升级成功，请重新运行程序！");
      // The altered whitespace is expected in the record too: the bytes are stored as they came,
      // not written out anew.
      EXPECT_EQ(ReadFileBytes(RecordPath()), c.manifest) << "the record is the manifest as signed and received";
    }
  }
}

// What a killed run leaves, as the journal then says it.
std::string Journal(const std::vector<JournalLine>& lines) {
  std::string text;
  for (const JournalLine& line : lines) text += FormatJournalLine(line);
  return text;
}

TEST_F(WholeReleaseTest, TheNextStartUndoesOrFinishesAKilledInstall) {
  // Both rounds write the same journal. What differs is the disk: with the new Version.xml in
  // place the install is to be finished, with the old one it is to be undone.
  for (const bool reachedRecord : {false, true}) {
    SCOPED_TRACE(reachedRecord ? "killed after the record" : "killed before the record");
    const std::wstring root = tree.Root();
    // a.dll replaced (the old one kept aside), d.dll new in a new folder, the
    // new record whole in its temporary, or already renamed into place.
    ASSERT_TRUE(WriteFileBytes(root + L"orv~9_1.tmp", "old a"));
    ASSERT_TRUE(WriteFileBytes(root + L"a.dll", "new a"));
    ASSERT_TRUE(WriteFileBytes(root + L"plugins\\new\\d.dll", "new d"));
    // gone\r.dll, which the release retires, kept aside: it was never replaced.
    ASSERT_TRUE(WriteFileBytes(root + L"gone\\orv~9_5.tmp", "retired r"));
    if (reachedRecord) {
      // The record's own replacement, at two moments: here the old one is aside and the new one in
      // place, otherwise the new one still waits in its temporary and orv~9_2.tmp does not exist.
      ASSERT_TRUE(WriteFileBytes(root + L"orv~9_2.tmp", oldRecord));
      ASSERT_TRUE(WriteFileBytes(RecordPath(), newRecord));
    } else {
      ASSERT_TRUE(WriteFileBytes(root + L"orv~9_3.tmp", newRecord));
    }
    // The journal's last line carries this digest of the new record. The hex digits are plain
    // ASCII, so they can be widened one by one below. The journal also names lib\orv~9_4.tmp,
    // which is never written: a step may be noted and not done, and b.dll then has to stay as it
    // is.
    const std::string digest = win::ToHex(Sha256Digest(newRecord));
    const std::wstring id = L"9";
    ASSERT_TRUE(WriteFileBytes(
        tree.AppDir() + L"Orv_Update.journal",
        Journal({{JournalStep::kBegin, id, {}, {}, {}},
                 {JournalStep::kKeptAside, id, root + L"a.dll", root + L"orv~9_1.tmp", {}},
                 {JournalStep::kKeptAside, id, root + L"lib\\b.dll", root + L"lib\\orv~9_4.tmp", {}},
                 {JournalStep::kNewFolder, id, root + L"plugins", {}, {}},
                 {JournalStep::kNewFolder, id, root + L"plugins\\new", {}, {}},
                 {JournalStep::kNewFile, id, root + L"plugins\\new\\d.dll", {}, {}},
                 {JournalStep::kRetired, id, root + L"gone\\r.dll", root + L"gone\\orv~9_5.tmp", {}},
                 {JournalStep::kLeftFolder, id, root + L"gone", {}, {}},
                 {JournalStep::kKeptAside, id, root + L"Version.xml", root + L"orv~9_2.tmp", {}},
                 {JournalStep::kTemporary, {}, root + L"orv~9_3.tmp", {}, {}},
                 {JournalStep::kRecordReady, id, RecordPath(), {}, std::wstring(digest.begin(), digest.end())}})));

    // Showing the window stands for the next start of the updater: this is where the journal is
    // worked through.
    window->FormShow();
    PumpPending();
    // Undone means exactly `before`. Finished means what the killed run had replaced, a.dll, d.dll
    // and the record; b.dll and c.dll keep their old content, because finishing fetches nothing.
    Snapshot expected = before;
    if (reachedRecord) {
      expected[L"a.dll"] = "new a";
      expected[L"plugins\\new\\d.dll"] = "new d";
      expected[L"Version.xml"] = newRecord;
    }
    EXPECT_EQ(Now(), expected);
    // Gone in both rounds: deleted when the install is finished, renamed back to r.dll when it is
    // undone.
    EXPECT_FALSE(FileExists(root + L"gone\\orv~9_5.tmp"));
    if (reachedRecord) {
      EXPECT_FALSE(FolderExists(root + L"gone")) << "the retired file and the folder it left empty are gone";
    } else {
      EXPECT_EQ(ReadFileBytes(root + L"gone\\r.dll"), "retired r") << "the retired file is back";
      // r.dll is in neither release's list, so Now() does not cover it and it is removed by hand,
      // the file before its folder.
      ASSERT_TRUE(::DeleteFileW((root + L"gone\\r.dll").c_str()));
      ASSERT_TRUE(::RemoveDirectoryW((root + L"gone").c_str()));
    }
    if (reachedRecord) {
      EXPECT_FALSE(FileExists(root + L"orv~9_1.tmp"));
      // Has to happen before ExpectNothingLeftBeside(), which by default wants no plugins folder.
      ASSERT_TRUE(::DeleteFileW((root + L"plugins\\new\\d.dll").c_str()));
      ::RemoveDirectoryW((root + L"plugins\\new").c_str());
      ::RemoveDirectoryW((root + L"plugins").c_str());
    }
    ExpectNothingLeftBeside();
    // The same window again, for the other case.
    window.reset();
    PumpPending();
    for (const ReleaseFile& file : kOldFiles) ASSERT_TRUE(WriteFileBytes(Installed(Place(file)), file.content));
    ASSERT_TRUE(WriteFileBytes(RecordPath(), oldRecord));
    // A new window, so that the second round is again a first showing that finds a journal.
    CreateUpdateWindow();
  }
}

TEST_F(WholeReleaseTest, AJournalNamingPathsOutsideTheInstallationIsIgnored) {
  TempFolder elsewhere;
  const std::wstring outside = elsewhere.Path();
  // The same place reached through the installation's own folder.
  const std::wstring around = tree.Root() + L"..\\" + outside.substr(outside.find_last_of(L'\\', outside.size() - 2) + 1);
  ASSERT_TRUE(WriteFileBytes(outside + L"a.dll", "someone's a"));
  ASSERT_TRUE(WriteFileBytes(outside + L"orv~9_1.tmp", "someone's temporary"));
  ASSERT_TRUE(WriteFileBytes(outside + L"orv~9_2.tmp", "someone's other temporary"));
  ASSERT_TRUE(CreateFolders(outside + L"empty"));
  // The one temporary the journal may rightly name. Its line comes last, so it is reached only if
  // the refused lines before it do not end the reading.
  ASSERT_TRUE(WriteFileBytes(tree.Root() + L"orv~9_3.tmp", "ours"));
  // The lines would delete a file, move a temporary, or remove a folder outside. The second
  // kept-aside line has its target inside and its source outside: both paths have to be checked,
  // or c.dll would be overwritten with foreign content.
  ASSERT_TRUE(WriteFileBytes(
      tree.AppDir() + L"Orv_Update.journal",
      Journal({{JournalStep::kNewFile, L"9", outside + L"a.dll", {}, {}},
               {JournalStep::kNewFile, L"9", around + L"a.dll", {}, {}},
               {JournalStep::kKeptAside, L"9", outside + L"b.dll", outside + L"orv~9_1.tmp", {}},
               {JournalStep::kKeptAside, L"9", tree.Root() + L"c.dll", outside + L"orv~9_1.tmp", {}},
               {JournalStep::kTemporary, {}, outside + L"orv~9_2.tmp", {}, {}},
               {JournalStep::kTemporary, {}, L"\\\\server\\share\\orv~9_2.tmp", {}, {}},
               {JournalStep::kNewFolder, L"9", outside + L"empty", {}, {}},
               {JournalStep::kTemporary, {}, tree.Root() + L"orv~9_3.tmp", {}, {}}})));
  window->FormShow();
  PumpPending();
  EXPECT_EQ(ReadFileBytes(outside + L"a.dll"), "someone's a");
  EXPECT_EQ(ReadFileBytes(outside + L"orv~9_1.tmp"), "someone's temporary");
  EXPECT_FALSE(FileExists(outside + L"b.dll"));
  EXPECT_EQ(ReadFileBytes(outside + L"orv~9_2.tmp"), "someone's other temporary");
  EXPECT_TRUE(FolderExists(outside + L"empty"));
  // Unchanged, so a target inside the installation does not make up for a source outside it.
  EXPECT_EQ(ReadFileBytes(tree.Root() + L"c.dll"), "old c");
  EXPECT_FALSE(FileExists(tree.Root() + L"orv~9_3.tmp")) << "what lies inside is still worked through";
  EXPECT_TRUE(Holds(DiagnosticLog(), L"[journal] ignored a line naming " + outside + L"a.dll"));
  EXPECT_TRUE(FileExists(tree.AppDir() + L"Orv_Update.journal")) << "refused lines never make the journal go";
}

// Files fetched and checked stay for the next run when the job ends before
// its install ("否" at the close question, "停止" after the downloads): the
// next 更新 checks them again and fetches none of them; a kept file that no
// longer matches is fetched again.
TEST_F(WholeReleaseTest, FilesCheckedBeforeTheInstallAreNotFetchedAgain) {
  // Paths of the release's files the server was asked for, without the manifest, which is fetched
  // by each of these runs. Sorted, so that a comparison does not hang on the order of arrival.
  const auto fileRequests = [this] {
    std::vector<std::wstring> paths;
    for (const ServerLogEntry& entry : server.ReadLog()) {
      if (entry.path.starts_with(L"/OrvFGUpdate/files/")) paths.push_back(entry.path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  // Where a checked file with the content "new a" is kept between runs. It is the probe for the
  // whole test: there after a run that ended early, gone after an install.
  const std::wstring checkedA = KeptChecked("new a");
  struct Case {
    const char* what;
    bool clientRunning;  // and the answer to the close question is "否"
    // Empty: the run is not stopped and ends through its answer instead.
    std::optional<job::CheckPoint> stop;
  };
  const Case cases[] = {
      {"否 at the close question", true, std::nullopt},
      {"停止 after the downloads", false, job::CheckPoint::kBeforeInstall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Optional, as only one case has a client, and so that it can be dropped before the old files
    // are restored.
    std::optional<RunningClient> client;
    if (c.clientRunning) {
      client.emplace(tree);
      ASSERT_TRUE(client->Ready());
    }
    stopAt = c.stop;
    ASSERT_TRUE(server.ClearLog());
    // With the client running, the answer is the "否" to closing it. In the other case the stop
    // comes before the install, and the answer is not reached.
    Update({false});
    EXPECT_EQ(Now(), before);
    // The first run keeps nothing from before, so all four files are fetched. This holds for the
    // second case too, because the install at the end of the first used up the kept files.
    EXPECT_EQ(fileRequests().size(), kNewFiles.size());
    EXPECT_TRUE(FileExists(checkedA)) << "kept beside the resume store's entries";
    EXPECT_FALSE(FileExists(Staged(L"a.dll"))) << "nothing left in the staging folder";

    // Again, ended the same way: nothing is fetched.
    ASSERT_TRUE(server.ClearLog());
    Update({false});
    EXPECT_EQ(Now(), before);
    EXPECT_TRUE(fileRequests().empty());
    EXPECT_TRUE(Holds(DiagnosticLog(), L"[resume] a.dll: taken from the checked file an earlier run kept"));

    // A kept file that changed meanwhile is fetched again; the rest are not.
    ASSERT_TRUE(WriteFileBytes(checkedA, "new A"));
    // Lets this run go past the point of the stop and on to the install.
    stopAt.reset();
    ASSERT_TRUE(server.ClearLog());
    Update({true, false});
    EXPECT_EQ(Now(), NewRelease());
    EXPECT_EQ(Log().back(), L"升级成功，请重新运行程序！");
    // Exactly one request: the other three files came from the kept ones and still passed their
    // check.
    EXPECT_EQ(fileRequests(), std::vector<std::wstring>{L"/OrvFGUpdate/files/a.dll"});
    EXPECT_FALSE(FileExists(checkedA)) << "installed, not kept";
    ExpectNothingLeftBeside(true);

    client.reset();
    ::DeleteFileW(Installed(L"plugins\\new\\d.dll").c_str());
    ::RemoveDirectoryW(Installed(L"plugins\\new").c_str());
    ::RemoveDirectoryW(Installed(L"plugins").c_str());
    // Back to release 1.0, as the next case compares with `before` after its first two runs.
    for (const ReleaseFile& file : kOldFiles) ASSERT_TRUE(WriteFileBytes(Installed(Place(file)), file.content));
    ASSERT_TRUE(WriteFileBytes(RecordPath(), oldRecord));
  }
}

}  // namespace
}  // namespace orv::test
