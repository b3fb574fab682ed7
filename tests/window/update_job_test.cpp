// The update job's stage driver: every way a run can end, stop requests at each
// check point, and where the manifest comes from.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "base/utf.h"
#include "job_fixture.h"
#include "support/signed_release.h"
#include "support/tcp_listener.h"
#include "manifest/local_version_record.h"
#include "win/user_interaction.h"

namespace orv::test {
namespace {

using job::CheckPoint;
using Lines = std::vector<std::wstring>;

// The log starts with this line only when the job fetches the manifest itself; a run given a
// prefetched text starts at kCheck.
const wchar_t kConnect[] = L"正在连接升级服务器，下载升级文件信息！";
const wchar_t kCheck[] = L"正在检测升级文件信息！";
const wchar_t kDownloading[] = L"正在下载升级文件！";
const wchar_t kUpdating[] = L"正在更新文件！";
const wchar_t kAllDone[] = L"全部文件更新完毕！";
const wchar_t kSuccess[] = L"升级成功，请重新运行程序！";
const wchar_t kNotBelieved[] = L"升级文件信息未通过验证，请联系发布者！";

// "new a" is the content that goes into the signed manifest, so tests that get as far as the
// download publish the same bytes at files\a.dll. The two must change together.
std::string OneFileRelease(const std::string& mainVersion) {
  return SignedManifest(mainVersion, 1, {{"a.dll", "", "2.0", "files/a.dll", "new a"}});
}

TEST_F(JobTest, SuccessfulUpdateInstallsStoresAndAsksToStartTheClient) {
  const std::string manifest =
      SignedManifest("2.0", 1, {{"a.dll", "", "2.0", "files/a.dll", "new a"}, {"b.dat", "data\\", "1", "files/b.dat", "new b"}});
  PublishManifest(manifest);
  Publish(L"files\\a.dll", "new a");
  Publish(L"files\\b.dat", "new b");
  // Both answers run against the same fixture, so what the first pass leaves behind is cleared
  // here: the opened programs, the log and the version record. With the record of 2.0 still on
  // disk the second pass would not be a run without a known local version.
  for (bool yes : {false, true}) {
    answers = {yes};
    opened.clear();
    window->MemStatus.Clear();
    ::DeleteFileW(manifest::LocalVersionRecordPath(tree.AppDir()).c_str());
    RunJob("", true);
    // Every download line stands before kUpdating: no file is installed until the whole list has
    // been fetched.
    const Lines expected = {kConnect, kCheck, L"最新版本为：2.0！", L"当前版本无法获取！", kDownloading,
                            L"正在下载a.dll！", L"正在下载b.dat！", kUpdating, L"a.dll更新完毕！", L"b.dat更新完毕！",
                            kAllDone, kSuccess};
    EXPECT_EQ(Log(), expected);
    EXPECT_EQ(window->propercent.Percent(), 100) << "a finished update shows a full bar";
    EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a");
    EXPECT_EQ(ReadFileBytes(Installed(L"data\\b.dat")), "new b");
    EXPECT_FALSE(FileExists(Staged(L"a.dll"))) << "each staged copy is deleted after its copy";
    // The record is the served manifest byte for byte, which is why the text is kept in a
    // variable.
    EXPECT_EQ(ReadFileBytes(manifest::LocalVersionRecordPath(tree.AppDir())), manifest);
    EXPECT_TRUE(Idle());
    EXPECT_EQ(questions.back(), L"升级完毕，是否启动沃柯Orv？");
    if (yes) {
      // The path is compared as text, with "../" left unresolved; a normalised path to the same
      // program would not match.
      EXPECT_EQ(opened, Lines{tree.AppDir() + L"../Orv.exe"});
    } else {
      EXPECT_TRUE(opened.empty());
    }
  }
}

// The client is started through the shell; where that fails the user is told,
// and the diagnostic log says why.
TEST_F(JobTest, AClientThatCannotBeStartedIsSaidSo) {
  PublishManifest(OneFileRelease("2.0"));
  Publish(L"files\\a.dll", "new a");
  const std::wstring client = tree.AppDir() + L"../Orv.exe";
  // The real shell opener is used below, so the failure depends on this file being absent. If it
  // existed, the test would launch it.
  ASSERT_FALSE(FileExists(client));
  answers = {true};
  RunStartedJob(
      [&] {
        job::JobEnvironment environment = Environment();
        environment.openProgram = &win::OpenWithShell;
        return win::WorkerThread::Start<job::UpdateJob>(environment, manifestUrl, "", true);
      },
      60000);
  EXPECT_EQ(questions, Lines{L"升级完毕，是否启动沃柯Orv？"});
  const Lines lines = Log();
  // Guards the iterator arithmetic below: end() - 2 is undefined on a shorter log.
  ASSERT_GE(lines.size(), 2u);
  // The failed start adds a line after the success line and does not replace it, since the update
  // itself is complete by then.
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{kSuccess, L"无法启动沃柯Orv，请手动启动！"}));
  const std::string log = ReadFileBytes(tree.AppDir() + L"Orv_Update.log");
  // The log file holds UTF-8, so the wide text is encoded before the search. The match stops at
  // the colon, leaving the reason that follows it open.
  EXPECT_NE(log.find(EncodeUtf8(L"[client] " + client + L" could not be started: ")), std::string::npos);
  EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a");
  EXPECT_TRUE(Idle());
}

TEST_F(JobTest, FailedFetchesEndWithTheFailureLine) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  // Each arrange step runs inside the loop, after the reset. The 404 case therefore has nothing to
  // do: the manifest has just been deleted. The 500 case publishes one, so that only the status
  // makes the fetch fail.
  const Case cases[] = {
      {"404", [] {}},
      {"blank body", [this] { PublishManifest(" \r\n\t "); }},
      {"500", [this] { PublishManifest("<RootNode/>"); server.SetFault(L"/OrvFGUpdate/Version.xml", "status", "\"status\": 500"); }},
      {"redirect", [this] { server.SetFault(L"/OrvFGUpdate/Version.xml", "redirect", "\"location\": \"/x\""); }},
      {"cut off", [this] { PublishManifest(OneFileRelease("2.0")); server.SetFault(L"/OrvFGUpdate/Version.xml", "truncate", "\"bytes\": 20"); }},
      {"no server on the port",
       [this] { manifestUrl = L"http://127.0.0.1:" + std::to_wstring(ClosedLoopbackPort()) + L"/OrvFGUpdate/Version.xml"; }},
  };
  // The last case points manifestUrl at a closed port, so the served address is kept here and put
  // back at the start of each pass.
  const std::wstring served = manifestUrl;
  for (const Case& c : cases) {
    manifestUrl = served;
    server.ClearFaults();
    ::DeleteFileW((serverRoot.Path() + L"OrvFGUpdate\\Version.xml").c_str());
    c.arrange();
    window->MemStatus.Clear();
    RunJob();
    // The expected line is built after arrange(), so the closed port case expects its own address
    // in it.
    EXPECT_EQ(Log(), (Lines{kConnect, L"下载" + manifestUrl + L"文件失败，请检查网络！"})) << c.what;
    EXPECT_TRUE(Idle()) << c.what;
    EXPECT_EQ(window->propercent.Percent(), 0) << c.what;
  }
}

TEST_F(JobTest, TheFetchFailureLineIsTranslated) {
  tree.WriteOrvIni("[language]\r\nname=english.ini\r\n");
  tree.CopyShippedLanguageFile(L"english.ini");
  // The window is created anew once both ini files are in place, so that it comes up with the
  // language setting present.
  window.reset();
  CreateUpdateWindow();
  RunJob();
  EXPECT_EQ(Log(), (Lines{L"Connecting to the update server to fetch the update information.",
                          L"Could not download " + manifestUrl + L". Please check the network!"}));
  window->MemStatus.Clear();
  PublishManifest(BuildManifest("2.0", {{"a.dll", "", "2.0", "files/a.dll"}}));  // unsigned
  RunJob();
  EXPECT_EQ(Log(), (Lines{L"Connecting to the update server to fetch the update information.",
                          L"Checking the update information.",
                          L"The update information on the server could not be verified. Please contact the publisher."}));
}

TEST_F(JobTest, AnEmptyUrlFailsTheFetch) {
  manifestUrl.clear();
  RunJob();
  // The address stands between two fixed parts of the line, so an empty one leaves them joined
  // with nothing in between.
  EXPECT_EQ(Log(), (Lines{kConnect, L"下载文件失败，请检查网络！"}));
  EXPECT_TRUE(Idle());
}

TEST_F(JobTest, UnreadableManifestsEndAfterTheCheckLine) {
  // Bytes that are no manifest may be a broken transfer or a proxy's page: the
  // network line. A manifest that is read but not signed is not believed.
  struct Case {
    std::string text;
    std::wstring line;
  };
  const std::wstring network = L"下载" + manifestUrl + L"文件失败，请检查网络！";
  // Being well-formed XML is not enough: the html and Other texts parse, but their root is not
  // RootNode, so they get the network line. The last text has the right root and no signature, so
  // it is refused as not believed, whatever its mainversion holds.
  const Case cases[] = {{"not xml", network},
                        {"   ", network},
                        {"<html><body>Sign in to the network</body></html>", network},
                        {"<?xml version='1.0'?><Other><mainversion>2</mainversion></Other>", network},
                        {"<RootNode><mainversion><b/></mainversion></RootNode>", kNotBelieved}};
  for (const auto& [text, line] : cases) {
    window->MemStatus.Clear();
    RunJob(text);
    EXPECT_EQ(Log(), (Lines{kCheck, line})) << text;
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(FileExists(manifest::LocalVersionRecordPath(tree.AppDir()))) << "nothing stored for " << text;
  }
  EXPECT_EQ(ManifestRequests(), 0u) << "a prefetched text is never fetched again";
}

TEST_F(JobTest, EqualMainVersionsEndTheJob) {
  // The trailing space is deliberate: "2.0 " must still count as equal to the manifest's "2.0".
  window->LocalMainVersion = L"2.0 ";
  PublishManifest(OneFileRelease("2.0"));
  RunJob();
  EXPECT_EQ(Log(), (Lines{kConnect, kCheck, L"最新版本为：2.0！", L"当前已经是最新版本，无需升级！"}));
  EXPECT_TRUE(Idle());
  // The run ends before the download stage, so not even its folder is created.
  EXPECT_FALSE(FolderExists(tree.AppDir() + L"DownLoad"));
}

TEST_F(JobTest, ClientRefusedEndsWithoutInstalling) {
  PublishManifest(OneFileRelease("2.0"));
  Publish(L"files\\a.dll", "new a");
  ASSERT_TRUE(WriteFileBytes(Installed(L"a.dll"), "old a"));
  // A window of the client's class stands for the running client.
  WNDCLASSW clientClass{};
  clientClass.lpfnWndProc = &::DefWindowProcW;
  // The job recognises a running client by this window class, so the name must match exactly. The
  // window has no visible style and is never shown.
  clientClass.lpszClassName = L"Tfrmzelkamain";
  ::RegisterClassW(&clientClass);
  win::WindowHandle fake(::CreateWindowExW(0, L"Tfrmzelkamain", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
  answers = {false};
  RunJob();
  // This line ends in an ASCII exclamation mark, unlike the full-width one of the other lines.
  EXPECT_EQ(Log().back(), L"升级中止!");
  EXPECT_EQ(questions, Lines{L"是否关闭沃柯Orv，以进行升级？"});
  EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "old a");
  EXPECT_TRUE(FileExists(KeptChecked("new a"))) << "the checked file stays for the next run";
  EXPECT_FALSE(FileExists(manifest::LocalVersionRecordPath(tree.AppDir())));
  EXPECT_TRUE(Idle());
}

TEST_F(JobTest, StopAtEachCheckPointEndsSilently) {
  PublishManifest(OneFileRelease("2.0"));
  Publish(L"files\\a.dll", "new a");
  struct Case {
    CheckPoint point;
    Lines lines;
    bool installed;
    bool stored;
  };
  // Each row holds the log as it stands when the stop takes effect. At kBeforeInstall the file has
  // been fetched but nothing is installed; at kAfterStore both the file and the record are in
  // place, and only the success line and the question are missing.
  const Case cases[] = {
      {CheckPoint::kBeforeFetch, {}, false, false},
      {CheckPoint::kBeforeSelect, {kConnect}, false, false},
      {CheckPoint::kBeforeDownload, {kConnect, kCheck, L"最新版本为：2.0！", L"当前版本无法获取！"}, false, false},
      {CheckPoint::kBeforeFile, {kConnect, kCheck, L"最新版本为：2.0！", L"当前版本无法获取！", kDownloading}, false, false},
      {CheckPoint::kBeforeInstall,
       {kConnect, kCheck, L"最新版本为：2.0！", L"当前版本无法获取！", kDownloading, L"正在下载a.dll！"}, false, false},
      {CheckPoint::kAfterStore,
       {kConnect, kCheck, L"最新版本为：2.0！", L"当前版本无法获取！", kDownloading, L"正在下载a.dll！", kUpdating,
        L"a.dll更新完毕！", kAllDone},
       true, true},
  };
  for (const Case& c : cases) {
    ::DeleteFileW(Installed(L"a.dll").c_str());
    ::DeleteFileW(manifest::LocalVersionRecordPath(tree.AppDir()).c_str());
    window->MemStatus.Clear();
    questions.clear();
    stopAt = c.point;
    RunJob();
    EXPECT_EQ(Log(), c.lines) << static_cast<int>(c.point);
    EXPECT_EQ(FileExists(Installed(L"a.dll")), c.installed) << static_cast<int>(c.point);
    EXPECT_EQ(FileExists(manifest::LocalVersionRecordPath(tree.AppDir())), c.stored) << static_cast<int>(c.point);
    EXPECT_TRUE(questions.empty()) << "no question after a stop";
    EXPECT_FALSE(Idle()) << "the job leaves the buttons as the stop handler set them";
  }
}

TEST_F(JobTest, StopDuringATransferAbortsIt) {
  const std::string big(400000, 'x');
  PublishManifest(SignedManifest("2.0", 1, {{"a.dll", "", "2.0", "files/a.dll", big}}));
  Publish(L"files\\a.dll", big);
  // 400000 bytes in pieces of 1000 make 400 delayed pieces, so the stop lands long before the
  // transfer could end by itself.
  server.SetFault(L"/OrvFGUpdate/files/a.dll", "slow", "\"chunk\": 1000, \"delay\": 0.05");
  stopAt.reset();
  auto started = win::WorkerThread::Start<job::UpdateJob>(Environment(), manifestUrl, "", false);
  window->UpdateJob = started;
  // The sixth line is the one naming a.dll, after connect, check, latest version, current version
  // and downloading, so the wait ends once the transfer stage has reached the file.
  ASSERT_TRUE(PumpUntil([&] { return Log().size() >= 6; }, 20000));
  const ULONGLONG stop = ::GetTickCount64();
  started->Terminate();
  ASSERT_TRUE(PumpUntil([&] { return started->Finished(); }, 20000));
  EXPECT_LT(::GetTickCount64() - stop, 3000u) << "the transfer is aborted, not finished";
  EXPECT_EQ(Log().back(), L"正在下载a.dll！");
  EXPECT_FALSE(FileExists(Staged(L"a.dll")));
}

TEST_F(JobTest, PrefetchedManifestIsUsedWithoutFetching) {
  PublishManifest(OneFileRelease("2.0"));
  Publish(L"files\\a.dll", "new a");
  answers = {false};
  RunJob(OneFileRelease("2.0"));
  // The server offers the same manifest, so a needless fetch would succeed unnoticed; only the
  // request count shows it.
  EXPECT_EQ(ManifestRequests(), 0u);
  EXPECT_EQ(Log().front(), kCheck) << "no connection line with a prefetched manifest";
  EXPECT_EQ(ReadFileBytes(Installed(L"a.dll")), "new a");

  window->MemStatus.Clear();
  RunJob("", true);
  EXPECT_EQ(ManifestRequests(), 1u) << "without one the job fetches it once";
  EXPECT_EQ(Log().front(), kConnect);
}

TEST_F(JobTest, ASecondJobWaitsForAStoppedOneToEnd) {
  PublishManifest(OneFileRelease("2.0"));
  Publish(L"files\\a.dll", "new a");
  WNDCLASSW clientClass{};
  clientClass.lpfnWndProc = &::DefWindowProcW;
  // A class stays registered until the process ends. If another test has registered it already,
  // the call below fails and the window is created from the existing class.
  clientClass.lpszClassName = L"Tfrmzelkamain";
  ::RegisterClassW(&clientClass);
  win::WindowHandle fake(::CreateWindowExW(0, L"Tfrmzelkamain", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));

  // The first job waits at the client question inside its install stage, which
  // a stop does not end.
  std::atomic<bool> asked{false};
  // Both flags are shared between the job's thread and the test's, hence atomic. The callback
  // holds them by reference, so they must outlive the first job; the wait for both jobs at the end
  // ensures that.
  std::atomic<bool> released{false};
  job::JobEnvironment holding = Environment();
  holding.askYesNo = [&](const std::wstring&, const std::wstring&) {
    asked = true;
    while (!released) ::Sleep(10);
    return false;
  };
  auto first = win::WorkerThread::Start<job::UpdateJob>(holding, manifestUrl, "", false);
  // Stopping any earlier could end the first job at a check point, and nothing would be left for
  // the second to wait for.
  ASSERT_TRUE(PumpUntil([&] { return asked.load(); }, 20000));
  first->Terminate();

  answers = {false};
  auto second = win::WorkerThread::Start<job::UpdateJob>(Environment(), manifestUrl, "", true);
  const size_t linesBefore = Log().size();
  // The condition is never true, so this is a fixed wait of 700 ms that keeps pumping messages,
  // giving a line from the second job the chance to appear.
  PumpUntil([] { return false; }, 700);
  EXPECT_FALSE(second->Finished());
  EXPECT_EQ(Log().size(), linesBefore) << "the second job has not begun";

  released = true;
  ASSERT_TRUE(PumpUntil([&] { return first->Finished() && second->Finished(); }, 30000));
  const Lines lines = Log();
  const auto firstEnd = std::find(lines.begin(), lines.end(), L"升级中止!");
  ASSERT_NE(firstEnd, lines.end());
  // The first job's own connect line lies before firstEnd, so the one counted from there on
  // belongs to the second job.
  EXPECT_EQ(std::count(firstEnd, lines.end(), std::wstring(kConnect)), 1) << "the second job begins after the first ended";
}

}  // namespace
}  // namespace orv::test
