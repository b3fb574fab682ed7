// Only files of a release the publisher signed are installed.
#include <gtest/gtest.h>

#include "job_fixture.h"
#include "job/version_check.h"
#include "manifest/local_version_record.h"
#include "support/signed_release.h"
#include "win/crypto.h"

namespace orv::test {
namespace {

using Lines = std::vector<std::wstring>;
// Shared by the refusals over signature, missing sequence, reused sequence and size; kOlder is for
// a sequence that is too low.
const std::wstring kUnverified = L"升级文件信息未通过验证，请联系发布者！";
const std::wstring kOlder = L"服务器上的升级版本比当前安装的版本旧，请联系发布者！";

// Both contents are five bytes long, which the size and digest tests below rely on.
const std::vector<ReleaseFile> kRelease = {{"a.dll", "", "2.0", "files/a.dll", "new a"},
                                           {"b.dll", "lib\\", "2.0", "files/b.dll", "new b"}};

// Changes the first occurrence only. A missing `from` fails the test but returns the text as it
// was, so an edit that never took place is not mistaken for one that was handled.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The <File> element of the entry for `fileName`, with its line break.
std::string EntryOf(const std::string& manifest, const std::string& fileName) {
  // The name must occur in the manifest. The search goes back from it to the nearest opening tag
  // and forward to the nearest closing one, so it depends on the exact indentation and line breaks
  // of the built text.
  const size_t name = manifest.find("<filename>" + fileName + "</filename>");
  const size_t start = manifest.rfind("    <File>", name);
  // Nine is the length of the closing tag, seven characters, plus CR and LF.
  const size_t end = manifest.find("</File>\r\n", name) + 9;
  return manifest.substr(start, end - start);
}

class SignedReleaseTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    for (const ReleaseFile& file : kRelease) {
      // Index 5 is the slash after \"files\", so \"files/a.dll\" is published as files\\a.dll.
      // Both files are served intact from the start; a test that needs a bad one publishes over
      // it.
      Publish(std::wstring(file.downAddress.begin(), file.downAddress.end()).replace(5, 1, L"\\"), file.content);
    }
  }

  // Runs an update-all job from `manifest` (given as prefetched text).
  void Update(const std::string& manifest) {
    // Without this Log() would still hold the lines of an earlier run in the same test.
    window->MemStatus.Clear();
    answers = {false};
    RunJob(manifest, true);
  }

  // Returns the log from the line that opens the install, or nothing if the install never began;
  // the tests use the empty result as proof that a job ended before it.
  std::vector<std::wstring> InstallLines() const {
    Lines lines = Log();
    const auto from = std::find(lines.begin(), lines.end(), L"正在更新文件！");
    return from == lines.end() ? Lines{} : Lines(from, lines.end());
  }
};

TEST_F(SignedReleaseTest, ASignedReleaseInstalls) {
  const std::string manifest = SignedManifest("2.0", 3, kRelease);
  Update(manifest);
  EXPECT_EQ(InstallLines(), (Lines{L"正在更新文件！", L"a.dll更新完毕！", L"b.dll更新完毕！", L"全部文件更新完毕！",
                                   L"升级成功，请重新运行程序！"}));
  EXPECT_EQ(ReadFileBytes(Installed(L"lib\\b.dll")), "new b");
  // The record is the manifest byte for byte, signature included, which lets a later run take the
  // installed sequence from it.
  EXPECT_EQ(ReadFileBytes(manifest::LocalVersionRecordPath(tree.AppDir())), manifest);
  // The same release again, with an equal sequence, is accepted.
  Update(manifest);
  // Sequence 3 meets a record of 3 with the same content. An equal sequence with other content is
  // refused, as the table further down shows.
  EXPECT_EQ(Log().back(), L"升级成功，请重新运行程序！");
}

// A window of the client's class that counts the exit requests it receives.
class ClientWindowStandIn {
 public:
  ClientWindowStandIn() {
    // Another test may have registered the class with a procedure of its own.
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    ::UnregisterClassW(L"Tfrmzelkamain", module);
    ::UnregisterClassW(L"Tfrmzelkamain", nullptr);
    // Registering fails while the module still has a class of this name, so the old one has to go
    // first.
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &Procedure;
    windowClass.hInstance = module;
    windowClass.lpszClassName = L"Tfrmzelkamain";
    registered = ::RegisterClassW(&windowClass) != 0;
    window_.Reset(::CreateWindowExW(0, L"Tfrmzelkamain", L"", 0, 0, 0, 0, 0, nullptr, nullptr, module, nullptr));
    exitRequests = 0;
  }
  // Static because the window procedure is given no object to count in.
  static inline std::atomic<int> exitRequests{0};
  bool registered = false;
  bool Ready() const { return registered && window_; }

 private:
  // Touches static data only, so messages that arrive while window_ is being created or destroyed
  // need nothing from the object.
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == 1525) ++exitRequests;  // the client's exit request
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  win::WindowHandle window_;
};

// A release of kRelease whose b.dll entry carries `size` as written.
std::string ReleaseWithSize(const std::string& size) {
  // The size is written in before the text is signed, and both digests are right, so a refusal can
  // only come from the size of b.dll.
  return SignWithSequence(BuildManifest("EVIL 2.0", {{"a.dll", "", "2.0", "files/a.dll",
                                                      "<size>5</size><sha256>" + Sha256Hex("new a") + "</sha256>"},
                                                     {"b.dll", "lib\\", "2.0", "files/b.dll",
                                                      "<size>" + size + "</size><sha256>" + Sha256Hex("new b") + "</sha256>"}}),
                          9);
}

// Each case goes through the whole job and then through the start-up check, and must leave no
// trace beyond the status lines: no further request, folder, question, exit request, file or
// changed record.
TEST_F(SignedReleaseTest, AManifestThatIsNotBelievedGoesNoFurtherThanTheDoor) {
  std::vector<ReleaseFile> evil = kRelease;
  // A signature made with this key is sound in itself, but the key is not the one the job trusts.
  const std::string other = *win::GeneratePrivateKey();
  const std::string installed7 = SignedManifest("INSTALLED", 7, {{"x.dll", "", "1", "files/x.dll", "x"}});
  const std::string good = SignedManifest("EVIL 2.0", 9, kRelease);
  // Cuts the text at the signature and closes the root element again, so what is missing is the
  // signature and not the form.
  const std::string unsignedRelease = good.substr(0, good.find("  <signature>")) + "</RootNode>\r\n";
  struct Case {
    const char* what;
    std::string record;  // the installed record; empty: none
    std::string manifest;
    // Zero sets no floor.
    std::uint64_t minimumSequence = 0;
    std::wstring line = kUnverified;  // the same at start-up and after a button
  };
  // Against the installed 7, sequence 6 is older, while 7 with other content is unverified. With
  // no record the floor decides: 5 is below 6. The cap case is 2^50, so the cap itself is already
  // too much. The 19 digits exceed a signed 64-bit integer but would still fit an unsigned one.
  const Case cases[] = {
      {"unsigned", "", unsignedRelease},
      {"another key", "", SignedManifest("EVIL 2.0", 9, kRelease, other)},
      {"changed after signing", "", Replaced(good, "<version>2.0</version>", "<version>2.1</version>")},
      {"an entry removed after signing", "", Replaced(good, EntryOf(good, "b.dll"), "")},
      {"lower sequence", installed7, SignedManifest("EVIL 2.0", 6, kRelease), 0, kOlder},
      {"no sequence", "", SignManifestText(BuildManifest("EVIL 2.0", {{"a.dll", "", "2.0", "files/a.dll"}}))},
      {"equal sequence, other content", installed7, SignedManifest("EVIL 2.0", 7, kRelease)},
      {"fresh installation below the floor", "", SignedManifest("EVIL 2.0", 5, kRelease), 6, kOlder},
      {"a size at the cap", "", ReleaseWithSize("1125899906842624")},
      {"a size of 19 digits", "", ReleaseWithSize("9999999999999999999")},
  };
  const ClientWindowStandIn client;
  // Without a working window the count of exit requests would stay at zero and prove nothing.
  ASSERT_TRUE(client.Ready());
  const std::wstring record = manifest::LocalVersionRecordPath(tree.AppDir());
  for (const Case& c : cases) {
    ::DeleteFileW(record.c_str());
    if (!c.record.empty()) {
      ASSERT_TRUE(WriteFileBytes(record, c.record));
    }
    // The floor changes from case to case, so it is set again each time; both the job and the
    // check below run with it.
    trust.minimumSequence = c.minimumSequence;
    PublishManifest(c.manifest);
    server.ClearLog();
    window->MemStatus.Clear();
    // Yes is ready for two questions, so a job that wrongly asked would be carried on and show up
    // in the checks below.
    answers = {true, true};
    questions.clear();
    RunJob("", true);
    EXPECT_EQ(Log(), (Lines{L"正在连接升级服务器，下载升级文件信息！", L"正在检测升级文件信息！", c.line})) << c.what;
    EXPECT_TRUE(Idle()) << c.what;
    for (const ServerLogEntry& entry : server.WaitForLog(1)) {
      EXPECT_EQ(entry.path, L"/OrvFGUpdate/Version.xml") << c.what << ": nothing is requested after the manifest";
    }
    EXPECT_FALSE(FolderExists(tree.AppDir() + L"DownLoad")) << c.what;
    EXPECT_TRUE(questions.empty()) << c.what;
    EXPECT_EQ(ClientWindowStandIn::exitRequests.load(), 0) << c.what;
    // A case without a record expects an empty string, which is also what reading a missing file
    // gives.
    EXPECT_EQ(ReadFileBytes(record), c.record) << c.what << ": the record is unchanged";
    EXPECT_FALSE(FileExists(Installed(L"a.dll"))) << c.what;

    // The start-up check says the same at once and keeps nothing.
    window->MemStatus.Clear();
    // Emptied first, so that whatever is found afterwards was put there by this check.
    window->PrefetchedRelease.reset();
    const std::wstring url = manifestUrl;
    // The lambda holds its own copy of the address because it is called from the worker's side.
    auto check = win::WorkerThread::Start<job::VersionCheck>(window->Link().Share(), [url] { return url; }, trust);
    ASSERT_TRUE(PumpUntil([&] { return check->Finished(); }, 30000));
    // One line fewer than the job writes: the check goes from connecting straight to its verdict.
    EXPECT_EQ(Log(), (Lines{L"正在连接升级服务器，下载升级文件信息！", c.line})) << c.what;
    EXPECT_EQ(TextOf(window->PrefetchedRelease), "") << c.what;
  }
}

TEST_F(SignedReleaseTest, TheFloorHoldsOnlyWhereNoSignedReleaseIsInstalled) {
  // With no record yet the floor applies, and 6 against 6 is enough.
  trust.minimumSequence = 6;
  Update(SignedManifest("2.0", 6, kRelease));
  EXPECT_EQ(Log().back(), L"升级成功，请重新运行程序！") << "the floor itself is accepted";
  // Once a signed release is installed, a later one counts from it.
  trust.minimumSequence = 100;
  // The record now holds sequence 6, so 7 is accepted although the floor has been raised to 100.
  Update(SignedManifest("2.1", 7, kRelease));
  EXPECT_EQ(Log().back(), L"升级成功，请重新运行程序！");
}

// Twelve elements with three kinds of markup make 36 runs.
TEST_F(SignedReleaseTest, MarkupInsideAnyElementOfAnEntryKeepsTheReleaseOut) {
  const char* const elements[] = {"plugname", "instruction", "createdate", "updatedate", "plugtype", "plugfiletype",
                                  "filename", "dir",         "version",    "downaddress", "size",     "sha256"};
  const char* const markup[] = {"<!-- note -->", "<b>child</b>", "<?pi data?>"};
  const std::string good = SignedManifest("2.0", 5, kRelease);
  // Edits are made on this entry alone, because a.dll has the same elements and a search over the
  // whole manifest would hit those first.
  const std::string entryB = EntryOf(good, "b.dll");
  for (const char* element : elements) {
    for (const char* inserted : markup) {
      const std::string what = std::string(element) + " holding " + inserted;
      // Into the element of b.dll, after its signature was made.
      std::string entry = entryB;
      const std::string open = "<" + std::string(element) + ">";
      const std::string empty = "<" + std::string(element) + "/>";
      // An element without content is written in its short form and has to be opened: <dir/>
      // becomes <dir><b>child</b></dir>. One with content gets the markup right after its opening
      // tag, as in <version><!-- note -->2.0</version>.
      if (entry.find(empty) != std::string::npos) {
        entry.replace(entry.find(empty), empty.size(), open + inserted + "</" + element + ">");
      } else {
        ASSERT_NE(entry.find(open), std::string::npos) << what;
        entry.insert(entry.find(open) + open.size(), inserted);
      }
      ::DeleteFileW(Installed(L"a.dll").c_str());
      ::DeleteFileW(Installed(L"lib\\b.dll").c_str());
      ::DeleteFileW(manifest::LocalVersionRecordPath(tree.AppDir()).c_str());
      // The files and the record are removed before each run, so what the checks below find can
      // only come from this one.
      Update(Replaced(good, entryB, entry));
      // The signature covers every element, and markup inside one is content it cannot cover:
      // the release is refused at the door, whichever element holds it.
      EXPECT_EQ(Log().back(), L"升级文件信息未通过验证，请联系发布者！") << what;
      EXPECT_FALSE(FileExists(Installed(L"a.dll"))) << what;
      EXPECT_FALSE(FileExists(manifest::LocalVersionRecordPath(tree.AppDir()))) << what;
    }
  }
}

// The release is properly signed and passes the door; it fails later, at the entry. The sound
// a.dll is held back with it, and no record is stored.
TEST_F(SignedReleaseTest, AnEntryWithoutADigestIsNeitherFetchedNorInstalled) {
  std::vector<ReleaseFile> withoutDigest = kRelease;
  withoutDigest[1].withDigest = false;
  server.ClearLog();
  Update(SignedManifest("2.0", 5, withoutDigest));
  EXPECT_TRUE(InstallLines().empty()) << "nothing is installed";
  EXPECT_EQ(Log().back(), L"b.dll更新失败！");
  EXPECT_FALSE(FileExists(Installed(L"a.dll")));
  for (const ServerLogEntry& entry : server.WaitForLog(1)) EXPECT_NE(entry.path, L"/OrvFGUpdate/files/b.dll");
  EXPECT_FALSE(FileExists(manifest::LocalVersionRecordPath(tree.AppDir())));
}

TEST_F(SignedReleaseTest, AStagedFileThatDiffersFailsTheJobBeforeTheInstall) {
  struct Case {
    const char* what;
    std::string served;
  };
  // \"new c\" has the signed length of five bytes, so only the digest tells it apart; \"new b!\"
  // is already one byte too long.
  const Case cases[] = {{"one byte changed", "new c"}, {"one byte more", "new b!"}};
  for (const Case& c : cases) {
    Publish(L"files\\b.dll", c.served);
    ::DeleteFileW(Installed(L"a.dll").c_str());
    Update(SignedManifest("2.0", 5, kRelease));
    EXPECT_TRUE(InstallLines().empty()) << c.what;
    EXPECT_EQ(Log().back(), L"b.dll更新失败！") << c.what;
    EXPECT_FALSE(FileExists(Installed(L"a.dll"))) << c.what;
    EXPECT_FALSE(FileExists(Installed(L"lib\\b.dll"))) << c.what;
    EXPECT_FALSE(FileExists(Staged(L"lib\\b.dll"))) << c.what << ": a file that is not what was signed is not kept";
    // The intact file is looked up by its content, not by its place in the release.
    EXPECT_TRUE(FileExists(KeptChecked("new a"))) << c.what << ": the intact file stays for the next run";
  }
}

TEST_F(SignedReleaseTest, AnOlderSignedReleaseIsRefused) {
  // Stored directly, with no install behind it: the sequence in the record is all that the
  // comparison needs.
  manifest::StoreLocalVersionRecord(tree.AppDir(), SignedManifest("3.0", 7, {}));
  Update(SignedManifest("2.0", 6, kRelease));
  EXPECT_EQ(Log().back(), kOlder);
  EXPECT_FALSE(FileExists(Installed(L"a.dll")));
  // An unsigned record says nothing about what is installed.
  manifest::StoreLocalVersionRecord(tree.AppDir(), BuildManifest("3.0", {}));
  // The very release refused above now installs. The record still says 3.0 against 2.0, so it is
  // the signed sequence that counts, not the version text.
  Update(SignedManifest("2.0", 6, kRelease));
  EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a");
}

TEST_F(SignedReleaseTest, MoreBytesThanTheEntryGivesStopTheTransferEarly) {
  // 8,388,608 bytes are served where the signed entry gives five.
  const std::string big(8 << 20, 'z');
  Publish(L"files\\b.dll", big);
  Update(SignedManifest("2.0", 5, kRelease));
  EXPECT_TRUE(InstallLines().empty());
  EXPECT_EQ(Log().back(), L"b.dll更新失败！");
  EXPECT_FALSE(FileExists(Staged(L"lib\\b.dll")));
  long long sent = -1;
  for (const ServerLogEntry& entry : server.WaitForLog(3)) {
    if (entry.path == L"/OrvFGUpdate/files/b.dll") sent = entry.bytes;
  }
  // Buffers on the way let the server hand over more than the updater reads, so the only bound is
  // that it stays below the whole file.
  EXPECT_LT(sent, static_cast<long long>(big.size())) << "the server was not read to the end";
}

}  // namespace
}  // namespace orv::test
