/*
 * Runs the version check against a test server and pins what it says in the window's log and what
 * it leaves in the window: the kept release, the manifest address and the installed version. A
 * test publishes a manifest, RunCheck starts the check with the window's shared link and pumps
 * messages until its thread has finished, and the log and window fields are then compared. Some
 * tests let an update job follow in the same window; MemStatus is cleared in between so that Log()
 * shows one run. The local record and the trust setting are changed between runs to show that a
 * job judges a kept release anew.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "base/utc_time.h"
#include "base/utf.h"
#include "job_fixture.h"
#include "manifest/local_version_record.h"
#include "job/version_check.h"
#include "support/signed_release.h"

namespace orv::test {
namespace {

using Lines = std::vector<std::wstring>;
// First line of a run that fetches the manifest. A job handed a kept release goes without it,
// which is how the tests below tell the two apart.
const wchar_t kConnect[] = L"正在连接升级服务器，下载升级文件信息！";

class VersionCheckTest : public JobTest {
 protected:
  // Pumps this thread's messages while the worker runs, for up to 30000. The ASSERT leaves just
  // this helper, so a check that did not finish is reported here and the calling test still goes
  // on. The address is copied into the closure, so the worker holds no reference to the caller's
  // string.
  void RunCheck(const std::wstring& url) {
    auto check = win::WorkerThread::Start<job::VersionCheck>(window->Link().Share(), [url] { return url; }, trust);
    ASSERT_TRUE(PumpUntil([&] { return check->Finished(); }, 30000));
  }
};

TEST_F(VersionCheckTest, ReportsBothVersionsAndKeepsTheManifest) {
  // The two versions are padded on purpose: " 1.0\r\n" from the local record is expected as "1.0",
  // while " 2.0 " from the server is shown with its spaces.
  manifest::StoreLocalVersionRecord(tree.AppDir(), BuildManifest(" 1.0\r\n", {}));
  const std::string release = SignWithSequence(BuildManifest(" 2.0 ", {}));
  PublishManifest(release);
  RunCheck(manifestUrl);
  EXPECT_EQ(Log(), (Lines{kConnect, L"最新版本为： 2.0 ！", L"当前版本为：1.0！"})) << "the server's version untrimmed";
  EXPECT_EQ(TextOf(window->PrefetchedRelease), release);
  EXPECT_EQ(window->LocalMainVersion, L"1.0");
  EXPECT_EQ(window->ManifestUrl, manifestUrl);
}

TEST_F(VersionCheckTest, WithoutALocalRecordTheInstalledVersionIsEmpty) {
  PublishManifest(SignWithSequence(BuildManifest("2.0", {})));
  RunCheck(manifestUrl);
  // An empty version leaves the prefix and the end mark side by side.
  EXPECT_EQ(Log(), (Lines{kConnect, L"最新版本为：2.0！", L"当前版本为：！"}));
}

TEST_F(VersionCheckTest, FailuresStoreNothing) {
  struct Case {
    std::string body;  // empty: no manifest on the server
    Lines lines;
  };
  const std::wstring failure = L"下载" + manifestUrl + L"文件失败，请检查网络！";
  // A missing manifest and one of whitespace both count as a failed download. Text that is no
  // manifest, or a signed one without a mainversion, adds no line after the connect line. A
  // RootNode without a signature is the one told as unverified.
  const Case cases[] = {
      {"", {kConnect, failure}},
      {" \r\n ", {kConnect, failure}},
      {"not xml", {kConnect}},
      {"<RootNode><Struct/></RootNode>", {kConnect, L"升级文件信息未通过验证，请联系发布者！"}},  // unsigned
      {"<Other><mainversion>2</mainversion></Other>", {kConnect}},
      {SignManifestText("<RootNode><sequence>1</sequence><Struct/></RootNode>"), {kConnect}},
  };
  for (const Case& c : cases) {
    ::DeleteFileW((serverRoot.Path() + L"OrvFGUpdate\\Version.xml").c_str());
    // The manifest of the round before is deleted above, so an empty body really meets a server
    // without one.
    if (!c.body.empty()) PublishManifest(c.body);
    window->MemStatus.Clear();
    RunCheck(manifestUrl);
    EXPECT_EQ(Log(), c.lines) << c.body;
    // TextOf turns a null release into "", so nothing is dereferenced here.
    EXPECT_EQ(TextOf(window->PrefetchedRelease), "") << c.body;
    EXPECT_EQ(window->ManifestUrl, L"") << c.body;
  }
  // With an empty address the failure line closes up: "下载" + "" + "文件失败，请检查网络！".
  window->MemStatus.Clear();
  RunCheck(L"");
  EXPECT_EQ(Log(), (Lines{kConnect, L"下载文件失败，请检查网络！"}));
}

// The mark after a version or file name and the line for a server that was
// not reached come from the shipped language files.
TEST_F(VersionCheckTest, TheEndMarkAndTheNoAddressLineFollowTheLanguageFile) {
  struct Case {
    std::string file;
    Lines versions;
    std::wstring noAddress;
    std::wstring downloading;
  };
  const Case cases[] = {
      {"chinese.ini", {L"最新版本为：2.0！", L"当前版本为：1.0！"}, L"下载文件失败，请检查网络！", L"正在下载a.dll！"},
      {"english.ini", {L"Latest version: 2.0.", L"Current version: 1.0."},
       L"Could not reach the update server. Please check the network!", L"Downloading a.dll."},
  };
  PublishManifest(SignedManifest("2.0", 1, {{"a.dll", "", "2.0", "files/a.dll", "new a"}}));
  Publish(L"files\\a.dll", "new a");
  for (const Case& c : cases) {
    tree.WriteOrvIni("[language]\r\nname=" + c.file + "\r\n");
    tree.CopyShippedLanguageFile(std::wstring(c.file.begin(), c.file.end()));
    // The job at the end of a round installs 2.0 and its record, so 1.0 is written again or the
    // next language would not show it as the current version.
    manifest::StoreLocalVersionRecord(tree.AppDir(), BuildManifest("1.0", {}));
    // The window is made anew after the ini and the language file are in place, so nothing it took
    // up at its creation stems from the case before.
    window.reset();
    CreateUpdateWindow();

    RunCheck(manifestUrl);
    const Lines lines = Log();
    // Guards the iterator below: begin() + 1 on an empty log would be out of range.
    ASSERT_EQ(lines.size(), 3u) << c.file;
    EXPECT_EQ(Lines(lines.begin() + 1, lines.end()), c.versions) << c.file;

    window->MemStatus.Clear();
    RunCheck(L"");
    EXPECT_EQ(Log().back(), c.noAddress) << c.file;

    window->MemStatus.Clear();
    RunJob("", true);
    const Lines job = Log();
    EXPECT_NE(std::find(job.begin(), job.end(), c.downloading), job.end()) << c.file;
    EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a") << c.file;
  }
}

TEST_F(VersionCheckTest, AJobStartsFromTheChecksReleaseAndJudgesItByTheRecordItFinds) {
  const std::wstring record = manifest::LocalVersionRecordPath(tree.AppDir());
  // The sequences decide this test: 6 is offered, so it is refused over the record with 7 and
  // installed over the one with 5.
  const std::string installed = SignedManifest("1.0", 5, {{"a.dll", "", "1.0", "files/a.dll", "old a"}});
  const std::string offered = SignedManifest("2.0", 6, {{"a.dll", "", "2.0", "files/a.dll", "new a"}});
  manifest::StoreLocalVersionRecord(tree.AppDir(), installed);
  PublishManifest(offered);
  Publish(L"files\\a.dll", "new a");
  RunCheck(manifestUrl);
  // A reference of the test's own, so the same release can be handed to three jobs whatever
  // becomes of the window's pointer.
  const std::shared_ptr<const manifest::Release> kept = window->PrefetchedRelease;
  ASSERT_NE(kept, nullptr);
  const size_t requests = ManifestRequests();

  // A newer release was installed meanwhile: the kept one is refused as reading it again would refuse it.
  const std::string newer = SignedManifest("3.0", 7, {{"a.dll", "", "3.0", "files/a.dll", "a 3"}});
  manifest::StoreLocalVersionRecord(tree.AppDir(), newer);
  window->MemStatus.Clear();
  RunJob(kept);
  EXPECT_EQ(Log(), (Lines{L"正在检测升级文件信息！", L"服务器上的升级版本比当前安装的版本旧，请联系发布者！"}));
  EXPECT_EQ(ReadFileBytes(record), newer);
  EXPECT_FALSE(FileExists(Installed(L"a.dll")));

  // Against the record the check saw, it installs.
  manifest::StoreLocalVersionRecord(tree.AppDir(), installed);
  window->MemStatus.Clear();
  answers = {false};
  RunJob(kept);
  EXPECT_EQ(Log().back(), L"升级成功，请重新运行程序！");
  EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a");
  EXPECT_EQ(ReadFileBytes(record), offered) << "the record is the manifest as fetched";
  EXPECT_EQ(ManifestRequests(), requests) << "neither job fetched the manifest again";

  // Under another key the kept release is not believed either.
  manifest::StoreLocalVersionRecord(tree.AppDir(), installed);
  // The record is back at sequence 5, so the order of releases cannot be the cause: the signature
  // is judged again when the job starts, not taken over from the check.
  trust.publicKeys = {std::string(64, '\x01')};
  window->MemStatus.Clear();
  RunJob(kept);
  EXPECT_EQ(Log().back(), L"升级文件信息未通过验证，请联系发布者！");
  EXPECT_EQ(ReadFileBytes(record), installed);
}

TEST_F(VersionCheckTest, AReleaseTheCheckDidNotVerifyIsReadAgainByAJobThatVerifies) {
  const std::string unsigned_ = BuildManifest("2.0", {{"a.dll", "", "2.0", "files/a.dll"}});
  PublishManifest(unsigned_);
  Publish(L"files\\a.dll", "new a");
  // With verification off the check keeps an unsigned manifest; being kept must not count as being
  // verified.
  trust.verifies = false;
  RunCheck(manifestUrl);
  ASSERT_NE(window->PrefetchedRelease, nullptr);
  EXPECT_EQ(TextOf(window->PrefetchedRelease), unsigned_);

  trust = TestTrust();
  window->MemStatus.Clear();
  RunJob(window->PrefetchedRelease);
  // No connect line: the job judged the kept release.
  EXPECT_EQ(Log(), (Lines{L"正在检测升级文件信息！", L"升级文件信息未通过验证，请联系发布者！"}));
  EXPECT_FALSE(FileExists(Installed(L"a.dll")));
}

// A release that is refused is said as soon as the check has it, by its
// cause, with the line 更新 then gives; the diagnostic log keeps the reason.
TEST_F(VersionCheckTest, ARefusedReleaseIsSaidAtOnceByItsCauseAndUpdateSaysTheSame) {
  const std::int64_t now = UtcNow();
  const auto expires = [](std::int64_t at) { return "  <expires>" + EncodeUtf8(FormatUtcTime(at)) + "</expires>\r\n"; };
  const std::vector<ReleaseFile> files = {{"a.dll", "", "2.0", "files/a.dll", "new a"}};
  // The installed record carries an expiry, and that matters for the "no expiry" case: the same
  // manifest without one is installed over a record without one in
  // AJobStartsFromTheChecksReleaseAndJudgesItByTheRecordItFinds.
  const std::string installed = SignedManifestWith("1.0", 5, {}, expires(now + 86400));
  std::string edited = SignedManifestWith("2.0", 6, files, expires(now + 86400));
  // 22 is the length of the searched element (9 + 3 + 10). The new text is as long, so one digit
  // differs from what was signed.
  edited.replace(edited.find("<version>2.0</version>"), 22, "<version>2.1</version>");
  const std::wstring unverified = L"升级文件信息未通过验证，请联系发布者！";
  const std::wstring older = L"服务器上的升级版本比当前安装的版本旧，请联系发布者！";
  const std::wstring expired = L"服务器上的升级文件信息已过期，请联系发布者！";
  const std::wstring network = L"下载" + manifestUrl + L"文件失败，请检查网络！";
  struct Case {
    const char* what;
    std::string served;  // empty: no manifest on the server
    std::wstring line;
    std::wstring logged;
  };
  // One cause for each case: 4 is below the installed 5, while the other served manifests carry 6.
  // The last two refused manifests share a window line, and only the logged reason tells them
  // apart.
  const Case cases[] = {
      {"edited after signing", edited, unverified, L"the signature does not verify"},
      {"older", SignedManifestWith("0.9", 4, files, expires(now + 86400)), older,
       L"sequence 4 is older than the installed release's 5"},
      {"expired", SignedManifestWith("2.0", 6, files, expires(now - 7200)), expired, L"the manifest expired at"},
      {"no expiry", SignedManifest("2.0", 6, files), expired, L"the manifest carries no expiry"},
      {"not arrived", "", network, L"[http] GET " + manifestUrl + L" failed (status 404"},
  };
  Publish(L"files\\a.dll", "new a");
  const std::wstring log = tree.AppDir() + L"Orv_Update.log";
  for (const Case& c : cases) {
    manifest::StoreLocalVersionRecord(tree.AppDir(), installed);
    ::DeleteFileW((serverRoot.Path() + L"OrvFGUpdate\\Version.xml").c_str());
    if (!c.served.empty()) PublishManifest(c.served);
    // The diagnostic log grows over the cases, so the search below starts at its present end and
    // finds just what this check adds.
    const size_t logged = ReadFileBytes(log).size();
    window->MemStatus.Clear();
    RunCheck(manifestUrl);
    EXPECT_EQ(Log(), (Lines{kConnect, c.line})) << c.what;
    EXPECT_EQ(window->PrefetchedRelease, nullptr) << c.what;
    EXPECT_NE(ReadFileBytes(log).find(EncodeUtf8(c.logged), logged), std::string::npos) << c.what;

    window->MemStatus.Clear();
    RunJob();
    // A manifest that did not arrive ends the job before the line about examining it.
    const Lines job = c.served.empty() ? Lines{kConnect, c.line} : Lines{kConnect, L"正在检测升级文件信息！", c.line};
    EXPECT_EQ(Log(), job) << c.what;
    EXPECT_FALSE(FileExists(Installed(L"a.dll"))) << c.what;
    EXPECT_EQ(ReadFileBytes(manifest::LocalVersionRecordPath(tree.AppDir())), installed) << c.what;
  }
}

TEST_F(VersionCheckTest, AClosedWindowIsLeftAlone) {
  PublishManifest(SignWithSequence(BuildManifest("2.0", {})));
  // Taken while the window still lives. The check then owns a share of the link, which stays valid
  // after the window is gone.
  const std::shared_ptr<const job::JobWindow> link = window->Link().Share();
  window.reset();
  auto check = win::WorkerThread::Start<job::VersionCheck>(link, [this] { return manifestUrl; }, trust);
  ASSERT_TRUE(PumpUntil([&] { return check->Finished(); }, 30000));
  EXPECT_EQ(check->ServerVersion, L"2.0") << "it ran to its end without a window";
}

TEST_F(VersionCheckTest, ClosingTheWindowStopsTheCheckWithinASecond) {
  PublishManifest(SignWithSequence(BuildManifest("2.0", {})));
  // A byte every 0.2 s: the manifest would take minutes.
  ASSERT_TRUE(server.SetFault(L"/OrvFGUpdate/Version.xml", "slow", "\"chunk\": 1, \"delay\": 0.2"));
  std::shared_ptr<job::VersionCheck> check;
  window.reset();
  // The starter has to be in services before the window is created from them; the check is also
  // kept here so the test can watch it.
  services.startVersionCheck = [&](const app::UpdateWindowLink& link) {
    check = win::WorkerThread::Start<job::VersionCheck>(link.Share(), [this] { return manifestUrl; }, trust);
    return std::static_pointer_cast<win::WorkerThread>(check);
  };
  CreateUpdateWindow();
  ::ShowWindow(window->Handle(), SW_SHOW);
  PumpPending();
  ASSERT_TRUE(check);
  ASSERT_TRUE(PumpUntil([&] { return Log() == Lines{kConnect}; }));
  // The condition is never true, so this just pumps messages until the limit runs out.
  PumpUntil([] { return false; }, 1000);  // the transfer is under way
  ASSERT_FALSE(check->Finished());

  // Timed from another thread: the close itself keeps this one busy for a while under Wine.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point closed = Clock::now();
  // Written by the watching thread and read after join(), so it needs no lock. The loop gives up
  // after 10 s, which lets the join return even if the check never ends.
  double seconds = -1;
  std::thread watch([&] {
    while (!check->Finished() && Clock::now() - closed < std::chrono::seconds(10)) ::Sleep(5);
    seconds = std::chrono::duration<double>(Clock::now() - closed).count();
  });
  ::SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
  watch.join();
  std::printf("the check ended %.2f s after the close\n", seconds);
  EXPECT_TRUE(check->Finished());
  EXPECT_LT(seconds, 1.0);
  // Still empty, unlike the 2.0 in AClosedWindowIsLeftAlone: the check was cut off, it did not
  // happen to finish in time.
  EXPECT_TRUE(check->ServerVersion.empty());
  EXPECT_EQ(TextOf(window->PrefetchedRelease), "");
}

}  // namespace
}  // namespace orv::test
