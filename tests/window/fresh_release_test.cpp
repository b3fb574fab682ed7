// Releases that expire, and the updater's own release, through a real job
// against the test server.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/utc_time.h"
#include "base/utf.h"
#include "job/install/install_recovery.h"
#include "job_fixture.h"
#include "win/handle.h"

namespace orv::test {
namespace {

using Lines = std::vector<std::wstring>;

// The last field holds the bytes of a.dll and must equal what SetUp publishes, because the job
// installs a file whose contents are the ones the release signed. kInstalled is the status log of
// a complete install of this one file, counted from the line that opens the install stage.
const std::vector<ReleaseFile> kRelease = {{"a.dll", "", "2.0", "files/a.dll", "new a"}};
const Lines kInstalled = {L"正在更新文件！", L"a.dll更新完毕！", L"全部文件更新完毕！", L"升级成功，请重新运行程序！"};

bool Holds(const std::string& text, const std::wstring& part) { return text.find(EncodeUtf8(part)) != std::string::npos; }

// Takes seconds, so an offset of 86400 is one day. The element goes into the manifest as the extra
// text of SignedManifestWith.
std::string Expires(std::int64_t at) { return "  <expires>" + EncodeUtf8(FormatUtcTime(at)) + "</expires>\r\n"; }

class FreshReleaseTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    // Has to match the bytes in kRelease; SetUp of the base runs first because publishing needs
    // the server that the base provides.
    Publish(L"files\\a.dll", "new a");
  }

  // A job that fetches the manifest, as the 全部更新 button starts it.
  void Update(const std::string& manifest) {
    PublishManifest(manifest);
    // Without this, InstallLines would find the opening line of an earlier job in the same test
    // and return that job's lines too.
    window->MemStatus.Clear();
    // No client runs in these tests, so the question left is whether to start it; the answer no
    // keeps the job from opening a program.
    answers = {false};
    RunJob("", true);
  }

  // Cuts off the connecting and checking lines, so a test compares the install stage alone. A job
  // that never reached that stage gives an empty list, which then differs from kInstalled.
  std::vector<std::wstring> InstallLines() const {
    Lines lines = Log();
    const auto from = std::find(lines.begin(), lines.end(), L"正在更新文件！");
    return from == lines.end() ? Lines{} : Lines(from, lines.end());
  }

  // Reads the whole log, which gathers the lines of all jobs run so far in the test.
  std::string DiagnosticLog() const { return ReadFileBytes(tree.AppDir() + L"Orv_Update.log"); }
  // The record is compared byte for byte with a manifest, since an accepted release is stored as
  // it was served.
  std::wstring Record() const { return manifest::LocalVersionRecordPath(tree.AppDir()); }
};

TEST_F(FreshReleaseTest, AnExpiredManifestIsRefusedAtTheDoorAndOneJustInsideTheAllowanceInstalls) {
  // Read once, so that the expiries and the times expected in the log are reckoned from the same
  // second.
  const std::int64_t now = UtcNow();
  // Plays two parts: the record of an installed release, sequence 3 with a day left to run, and in
  // the last case the manifest the server offers.
  const std::string withExpiry = SignedManifestWith("1.0", 3, {}, Expires(now + 86400));
  struct Case {
    const char* what;
    std::string record;  // installed before; empty: none
    std::string manifest;
    bool installs;
    std::wstring logged;  // what the diagnostic log says of it
  };
  const std::wstring expired = L"服务器上的升级文件信息已过期，请联系发布者！";
  // The allowance for clocks is one hour, 3600 s. An expiry 3000 s back is inside it and installs;
  // one 7200 s back is outside and is refused. The two middle cases with a record show that an
  // installed expiry may be followed by another expiry but not by none.
  const Case cases[] = {
      {"expired two hours ago", "", SignedManifestWith("2.0", 4, kRelease, Expires(now - 7200)), false,
       L"the manifest expired at " + FormatUtcTime(now - 7200) + L", 2 h 0 min ago"},
      {"expired 50 minutes ago, inside the hour allowed for clocks", "",
       SignedManifestWith("2.0", 4, kRelease, Expires(now - 3000)), true, L"accepted signed release"},
      {"no expiry over a record with one", withExpiry, SignedManifest("2.0", 4, kRelease), false,
       L"the manifest carries no expiry, but the installed release does"},
      {"an expiry over a record with one", withExpiry, SignedManifestWith("2.0", 4, kRelease, Expires(now + 600)),
       true, L"accepted signed release"},
      {"the same release again, expired", withExpiry, withExpiry, false, L""},
  };
  // Each round first deletes a.dll and the record, because a release accepted in one case leaves
  // its record behind and would otherwise be weighed against the next.
  for (const Case& c : cases) {
    ::DeleteFileW(Installed(L"a.dll").c_str());
    ::DeleteFileW(Record().c_str());
    if (!c.record.empty()) {
      ASSERT_TRUE(WriteFileBytes(Record(), c.record));
    }
    // Picks the last case by its index, so a case added or moved must keep this one at 4 and at
    // the end: the clock stays moved forward afterwards. The manifest expires at now + 86400 and
    // the allowance adds 3600, so 3601 is one second too late.
    if (&c == &cases[4]) trust.clock = [now] { return now + 86400 + 3601; };
    Update(c.manifest);
    if (c.installs) {
      EXPECT_EQ(InstallLines(), kInstalled) << c.what;
      EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a") << c.what;
      EXPECT_EQ(ReadFileBytes(Record()), c.manifest) << c.what;
    } else {
      // Compares the complete status log: the job stops after checking the manifest, and no line
      // of the install stage may follow.
      EXPECT_EQ(Log(), (Lines{L"正在连接升级服务器，下载升级文件信息！", L"正在检测升级文件信息！", expired}))
          << c.what;
      EXPECT_FALSE(FileExists(Installed(L"a.dll"))) << c.what;
      EXPECT_EQ(ReadFileBytes(Record()), c.record) << c.what << ": the record is unchanged";
    }
    EXPECT_TRUE(Idle()) << c.what;
    EXPECT_TRUE(Holds(DiagnosticLog(), c.logged)) << c.what;
  }
  // The last case is the one that serves a manifest with this expiry, so the line cannot come from
  // an earlier refusal.
  EXPECT_TRUE(Holds(DiagnosticLog(), L"the manifest expired at " + FormatUtcTime(now + 86400)))
      << "a frozen manifest: the installed release served again after its expiry";
}

// Renewing an expiry is signing the installed release again: every
// installation that holds it stays current, and its record takes the new expiry.
TEST_F(FreshReleaseTest, TheInstalledReleaseSignedAgainWithALaterExpiryIsCurrentAndRenewsTheRecord) {
  const std::int64_t now = UtcNow();
  const std::string week = SignedManifestWith("2.0", 4, kRelease, Expires(now + 7 * 86400));
  // Same version, sequence and file as `week`; the expiry alone differs, which is what makes it
  // the installed release signed again.
  const std::string month = SignedManifestWith("2.0", 4, kRelease, Expires(now + 30 * 86400));
  // The bytes are the same but the file's version is 2.1 instead of 2.0. That is enough to make it
  // another release under a sequence already used, so it must be refused.
  const std::string otherFile =
      SignedManifestWith("2.0", 4, {{"a.dll", "", "2.1", "files/a.dll", "new a"}}, Expires(now + 30 * 86400));
  // Installs the release once; the cases below start from this state and must not install anything
  // more.
  Update(week);
  ASSERT_EQ(InstallLines(), kInstalled);
  ASSERT_EQ(ReadFileBytes(Record()), week);
  const Lines current = {L"正在连接升级服务器，下载升级文件信息！", L"正在检测升级文件信息！", L"最新版本为：2.0！",
                         L"当前已经是最新版本，无需升级！"};
  const Lines refused = {L"正在连接升级服务器，下载升级文件信息！", L"正在检测升级文件信息！",
                         L"升级文件信息未通过验证，请联系发布者！"};
  struct Case {
    const char* what;
    std::string served;
    bool prefetched;  // read by the start-up check and handed to the job
    Lines lines;
    std::string record;  // after the job
  };
  // The order matters, as each case finds the record the one before it left: week, month, month,
  // week, and week again after the refusal. The third case goes back to the nearer expiry, so the
  // record follows the release accepted last and not the latest date.
  const Case cases[] = {
      {"a later expiry", month, false, current, month},
      {"the very same release again", month, false, current, month},
      {"another expiry, read by the start-up check", week, true, {L"正在检测升级文件信息！", L"最新版本为：2.0！",
                                                                   L"当前已经是最新版本，无需升级！"}, week},
      {"another file with the same sequence", otherFile, false, refused, week},
  };
  for (const Case& c : cases) {
    PublishManifest(c.served);
    server.ClearLog();
    window->MemStatus.Clear();
    // As the start buttons and the start-up check read it.
    window->LocalMainVersion = manifest::ReadLocalMainVersion(tree.AppDir());
    if (c.prefetched) {
      // Reads the served text against the installed record, as the job would do itself, so that
      // the job can be given a release that has already been checked.
      const manifest::LocalVersionRecord installed = manifest::LocalVersionRecord::Load(tree.AppDir(), &trust);
      manifest::ReleaseReading reading = manifest::ReadRelease(c.served, trust, installed.Installed());
      ASSERT_TRUE(reading.release) << c.what;
      // A job given a release has nothing to download, which is why its expected lines lack the
      // connecting line and its expected requests are none.
      RunJob(std::make_shared<const manifest::Release>(std::move(*reading.release)));
    } else {
      RunJob();
    }
    EXPECT_EQ(Log(), c.lines) << c.what;
    EXPECT_EQ(ReadFileBytes(Record()), c.record) << c.what;
    std::vector<std::wstring> fetched;
    for (const ServerLogEntry& entry : server.ReadLog()) fetched.push_back(entry.path);
    EXPECT_EQ(fetched, c.prefetched ? std::vector<std::wstring>{} : std::vector<std::wstring>{L"/OrvFGUpdate/Version.xml"})
        << c.what << ": nothing but the manifest is fetched";
    EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a") << c.what;
    EXPECT_TRUE(UpdaterTemporariesIn(tree.Root()).empty()) << c.what << ": the record's temporary is gone";
    EXPECT_TRUE(Idle()) << c.what;
  }
  EXPECT_TRUE(Holds(DiagnosticLog(), L"[record] the installed release is signed again"));
  // The status log tells the user merely that the check failed; the reason is found here.
  EXPECT_TRUE(Holds(DiagnosticLog(), L"sequence 4 is the installed release's, but the release differs from it"));
}

// Adds an installed updater to the client's folder and a release that carries a newer one, so the
// same job must deal with both.
class SelfUpdateTest : public FreshReleaseTest {
 protected:
  void SetUp() override {
    FreshReleaseTest::SetUp();
    updaterExecutable = tree.AppDir() + L"Orv_Update.exe";
    // The executable and one.ini differ from the new release while two.ini already has its bytes,
    // which lets a test tell files that are replaced from files that are left alone.
    ASSERT_TRUE(WriteFileBytes(updaterExecutable, "old updater"));
    ASSERT_TRUE(WriteFileBytes(Language(L"one.ini"), "old one"));
    ASSERT_TRUE(WriteFileBytes(Language(L"two.ini"), "same two"));
    // Published side by side under updater, although two of them are installed in the language
    // folder: the address and the folder of a file are separate fields.
    for (const auto& [name, bytes] : kNewUpdater) Publish(L"updater\\" + name, bytes);
  }

  std::wstring Language(const std::wstring& name) const { return tree.AppDir() + L"language\\" + name; }

  // The release with the updater `version` of kNewUpdater (served bytes may differ).
  std::string ReleaseWithUpdater(const std::string& version, unsigned long long sequence = 4) const {
    std::string section = "  <updater>\r\n    <version>" + version + "</version>\r\n";
    // Size and digest are taken from the bytes passed in, not from what the server holds. A test
    // can therefore publish other bytes and have a release that no longer fits them.
    const auto file = [&](const std::string& name, const std::string& dir, const std::string& address,
                          const std::string& bytes) {
      section += "    <file><filename>" + name + "</filename><dir>" + dir + "</dir><downaddress>" + address +
                 "</downaddress><size>" + std::to_string(bytes.size()) + "</size><sha256>" + Sha256Hex(bytes) +
                 "</sha256></file>\r\n";
    };
    // These bytes repeat those of kNewUpdater and have to be changed together with them, or the
    // download is refused.
    file("Orv_Update.exe", "", "updater/Orv_Update.exe", "new updater");
    file("one.ini", "language\\", "updater/one.ini", "new one");
    file("two.ini", "language\\", "updater/two.ini", "same two");
    section += "  </updater>\r\n";
    return SignedManifestWith("2.0", sequence, kRelease, section);
  }

  // Counts since the last ClearLog and compares the full path as the server saw it.
  size_t Requests(const std::wstring& path) {
    size_t count = 0;
    for (const ServerLogEntry& entry : server.ReadLog()) count += entry.path == path ? 1 : 0;
    return count;
  }

  const std::vector<std::pair<std::wstring, std::string>> kNewUpdater = {
      {L"Orv_Update.exe", "new updater"}, {L"one.ini", "new one"}, {L"two.ini", "same two"}};
};

TEST_F(SelfUpdateTest, TheUpdaterReplacesItsOwnFilesAfterTheClientsReleaseAndTheNextStartRemovesTheOldOnes) {
  Update(ReleaseWithUpdater("1.1.0"));
  EXPECT_EQ(InstallLines(), kInstalled) << "the status log gets no line of the updater's own update";
  EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a");
  EXPECT_EQ(ReadFileBytes(updaterExecutable), "new updater");
  EXPECT_EQ(ReadFileBytes(Language(L"one.ini")), "new one");
  EXPECT_EQ(ReadFileBytes(Language(L"two.ini")), "same two");
  EXPECT_EQ(Requests(L"/OrvFGUpdate/updater/two.ini"), 0u) << "a file already in place is not fetched";
  EXPECT_TRUE(Holds(DiagnosticLog(), L"the new updater is in place"));

  // The copy that put the new executable in place was running: it stays until the next start.
  const std::vector<std::wstring> aside = UpdaterTemporariesIn(tree.AppDir());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadFileBytes(aside[0]), "old updater");
  EXPECT_TRUE(UpdaterTemporariesIn(Language(L"")).empty()) << "the old language file went at once";
  EXPECT_FALSE(FileExists(tree.AppDir() + L"Orv_Update.journal"));
  const std::vector<std::wstring> removed = job::RemoveUpdaterLeftovers(tree.AppDir());
  EXPECT_EQ(removed.size(), 1u);
  EXPECT_TRUE(UpdaterTemporariesIn(tree.AppDir()).empty());

  // The new updater, given the same release, leaves itself alone.
  updaterVersion = L"1.1.0";
  server.ClearLog();
  // Sequence 5 makes this a newer release for the client, so the job runs through its install
  // again; the updater's version is now equal, and its files must not be requested.
  Update(ReleaseWithUpdater("1.1.0", 5));
  EXPECT_EQ(Requests(L"/OrvFGUpdate/updater/Orv_Update.exe"), 0u);
  EXPECT_TRUE(UpdaterTemporariesIn(tree.AppDir()).empty());
}

TEST_F(SelfUpdateTest, AFailureOnTheWayLeavesTheOldUpdaterCompleteAndTheClientsReleaseInstalled) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::function<void()> undo;
    std::wstring logged;
  };
  // "evil update" is as long as "new updater", 11 bytes, so the size agrees and the digest has to
  // tell them apart. The missing file is one.ini, so there the executable itself can still be
  // fetched.
  const Case cases[] = {
      // A read-only executable cannot have the new one renamed over it: the
      // self-update is refused before any of its files changes.
      {"the executable cannot be replaced",
       [&] { ::SetFileAttributesW(updaterExecutable.c_str(), FILE_ATTRIBUTE_READONLY); },
       [&] { ::SetFileAttributesW(updaterExecutable.c_str(), FILE_ATTRIBUTE_NORMAL); },
       L"every file of the updater is back as it was"},
      {"the server sends other bytes than the release signed",
       [&] { Publish(L"updater\\Orv_Update.exe", "evil update"); },
       [&] { Publish(L"updater\\Orv_Update.exe", "new updater"); }, L"is not the file the release signed"},
      {"the server does not have a file", [&] { ::DeleteFileW((serverRoot.Path() + L"OrvFGUpdate\\updater\\one.ini").c_str()); },
       [&] { Publish(L"updater\\one.ini", "new one"); }, L"cannot fetch"},
  };
  // Rises to 5 and 6 because the client's release is installed in every round, and an installed
  // release would not be offered again.
  unsigned long long sequence = 4;
  for (const Case& c : cases) {
    ::DeleteFileW(Installed(L"a.dll").c_str());
    c.arrange();
    Update(ReleaseWithUpdater("1.1.0", sequence++));
    // Undone before the checks, so that the next case starts with a writable executable and a
    // complete server folder.
    c.undo();
    EXPECT_EQ(InstallLines(), kInstalled) << c.what;
    EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a") << c.what;
    EXPECT_EQ(ReadFileBytes(updaterExecutable), "old updater") << c.what;
    // A language file must not be newer than the executable beside it, so one failed file leaves
    // the others old as well.
    EXPECT_EQ(ReadFileBytes(Language(L"one.ini")), "old one") << c.what;
    EXPECT_EQ(ReadFileBytes(Language(L"two.ini")), "same two") << c.what;
    EXPECT_TRUE(UpdaterTemporariesIn(tree.AppDir()).empty()) << c.what;
    EXPECT_TRUE(UpdaterTemporariesIn(Language(L"")).empty()) << c.what;
    EXPECT_FALSE(FileExists(tree.AppDir() + L"Orv_Update.journal")) << c.what;
    EXPECT_TRUE(Holds(DiagnosticLog(), c.logged)) << c.what;
  }
}

}  // namespace
}  // namespace orv::test
