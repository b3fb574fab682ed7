// An update over HTTPS: the real updater built to fetch its update source
// with https (Orv_Update_https.exe), nginx serving the release over TLS
// (tools/update_server/tls_site.py), and the run's test authority trusted only
// while the tests run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/patterned_bytes.h"
#include "support/program_folder.h"
#include "support/temp_folder.h"
#include "support/tls_site_process.h"
#include "updater_process.h"

namespace orv::test {
namespace {

// Each character is cut to one byte, which keeps ASCII text such as the URLs here intact and
// garbles anything else.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The search resumes one character after the start of each match, so overlapping matches count:
// "aa" is found twice in "aaa".
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

constexpr size_t kLargeSize = 2 * 1024 * 1024;

// The large file's new version: one stretch in its middle differs.
std::string ChangedLargeFile() {
  // The stretch takes the place of as many old bytes, so the size stays 2097152 and only offsets
  // 1048576 to 1053575 can differ from release 1.0.
  std::string bytes = PatternedBytes(kLargeSize, 1);
  const std::string stretch = PatternedBytes(5000, 2);
  bytes.replace(kLargeSize / 2, stretch.size(), stretch);
  return bytes;
}

// Each test starts with release 1.0 installed and 2.0 served, and picks one of the site's ports
// with PointClientAt before starting the updater. Members are destroyed in reverse order, so the
// site goes before the serverRoot it serves.
class HttpsUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.Running()) << Narrow(site.Error());
    trust = std::make_unique<TrustedRootCertificate>(site.AuthorityCertificate());
    ASSERT_TRUE(trust->Trusted()) << Narrow(trust->Error());

    InstallUpdater(tree);
    // This must follow InstallUpdater: FALSE lets the copy overwrite a file already there, so the
    // https build is the one left under the usual name.
    ASSERT_TRUE(::CopyFileW((ProgramFolder() + L"Orv_Update_https.exe").c_str(),
                            (tree.AppDir() + L"Orv_Update.exe").c_str(), FALSE));
    // The 1.0 manifest goes straight into the installation as its record, and the two files
    // written next must match it. The old large.dat then supplies the unchanged blocks of the
    // update.
    ASSERT_TRUE(PublishRelease(releases / L"1.0\\", {{L"a.dll", "old a"}, {L"large.dat", PatternedBytes(kLargeSize, 1)}},
                               L"1.0", L"--sequence 1", tree.Root() + L"Version.xml"));
    ASSERT_TRUE(WriteFileBytes(tree.Root() + L"a.dll", "old a"));
    ASSERT_TRUE(WriteFileBytes(tree.Root() + L"large.dat", PatternedBytes(kLargeSize, 1)));
    // The installed record is read here as --previous, so 1.0 has to be published first. Only 2.0
    // has data\b.dat.
    ASSERT_TRUE(PublishRelease(serverRoot / L"OrvFGUpdate\\files\\",
                               {{L"a.dll", "new a"}, {L"large.dat", ChangedLargeFile()}, {L"data\\b.dat", "new b"}},
                               L"2.0", L"--previous " + remote::QuoteArgument(tree.Root() + L"Version.xml"),
                               serverRoot / L"OrvFGUpdate\\Version.xml"));
  }

  // The profile's server is the site on `port`, by the name its certificates are for.
  bool PointClientAt(unsigned short port) const {
    return WriteFileBytes(tree.Root() + L"OrvData\\Orv.xml",
                          "<?xml version=\"1.0\"?><orv><prefs><Update_Address value=\"True\"/>"
                          "<last_Profile value=\"player@localhost\"/><updateport value=\"" +
                              std::to_string(port) + "\"/></prefs></orv>");
  }
  static std::wstring ManifestUrl(unsigned short port) {
    return L"https://localhost:" + std::to_wstring(port) + L"/OrvFGUpdate/Version.xml";
  }
  std::vector<TlsLogEntry> RequestsOn(unsigned short port) const {
    std::vector<TlsLogEntry> found;
    for (TlsLogEntry& entry : site.ReadLog()) {
      if (entry.port == port) found.push_back(std::move(entry));
    }
    return found;
  }
  std::string DiagnosticLog() const { return ReadFileBytes(tree.AppDir() + L"Orv_Update.log"); }

  TempFolder serverRoot;
  TlsSiteProcess site{serverRoot.Path()};
  std::unique_ptr<TrustedRootCertificate> trust;  // goes before the site
  InstallationTree tree;
  TempFolder releases;
};

TEST_F(HttpsUpdateTest, AReleaseServedOverTlsIsInstalledWithItsRangesFetchedOverTlsToo) {
  const unsigned short port = site.TrustedPort();
  ASSERT_TRUE(PointClientAt(port));
  auto updater = StartUpdater(tree);
  const HWND handle = WaitForTopLevelWindow(kUpdateWindowClass, updater->Id(), 20000);
  ASSERT_NE(handle, nullptr);
  const UpdaterWindow window(handle, updater->Id());
  // This is the last of the three start-up lines, so once it shows the log can be compared whole.
  ASSERT_TRUE(window.WaitForLine(L"当前版本为：1.0！", 20000)) << DiagnosticLog();
  EXPECT_EQ(window.LogLines(), (std::vector<std::wstring>{L"正在连接升级服务器，下载升级文件信息！", L"最新版本为：2.0！",
                                                           L"当前版本为：1.0！"}));

  ASSERT_TRUE(window.Click(L"更新"));
  EXPECT_EQ(window.AnswerQuestion(false, 60000), L"升级完毕，是否启动沃柯Orv？");
  EXPECT_TRUE(window.WaitForLine(L"升级成功，请重新运行程序！", 60000)) << DiagnosticLog();
  ::PostMessageW(handle, WM_CLOSE, 0, 0);
  EXPECT_EQ(updater->WaitForExit(20000), std::optional<DWORD>(0));

  EXPECT_EQ(ReadFileBytes(tree.Root() + L"a.dll"), "new a");
  EXPECT_EQ(ReadFileBytes(tree.Root() + L"data\\b.dat"), "new b");
  EXPECT_EQ(ReadFileBytes(tree.Root() + L"large.dat"), ChangedLargeFile());
  EXPECT_EQ(ReadFileBytes(tree.Root() + L"Version.xml"), ReadFileBytes(serverRoot / L"OrvFGUpdate\\Version.xml"));

  // Every request went to the TLS server; the large file came as its block
  // map and the ranges it lacked, not whole.
  const std::vector<TlsLogEntry> requests = site.ReadLog();
  // Without this an empty log would pass the loop below unchecked.
  ASSERT_FALSE(requests.empty());
  bool rangesOfLargeFile = false;
  for (const TlsLogEntry& entry : requests) {
    EXPECT_EQ(entry.port, port) << entry.target;
    EXPECT_TRUE(entry.status == 200 || entry.status == 206) << entry.target << " " << entry.status;
    if (entry.target == "/OrvFGUpdate/files/large.dat") {
      EXPECT_EQ(entry.status, 206) << entry.range;
      EXPECT_FALSE(entry.range.empty());
      // Each answer must stay under 524288 bytes, roomy for the 5000 changed ones but well short
      // of the whole 2 MiB.
      EXPECT_LT(entry.bytes, static_cast<long long>(kLargeSize / 4));
      rangesOfLargeFile = true;
    }
  }
  // Had large.dat never been requested, the checks inside the branch would not have run; the flag
  // proves they did.
  EXPECT_TRUE(rangesOfLargeFile) << DiagnosticLog();
  EXPECT_NE(DiagnosticLog().find(Narrow(ManifestUrl(port))), std::string::npos);
}

// Both cases share one installation: a refused update leaves release 1.0 in place, so the second
// case starts from the same files as the first.
TEST_F(HttpsUpdateTest, ACertificateForAnotherNameOrFromAnUnknownAuthorityIsRefusedAndNothingIsFetched) {
  struct Case {
    const char* name;
    unsigned short port;
  };
  const Case cases[] = {{"issued for another name", site.OtherNamePort()},
                        {"signed by an authority nobody trusts", site.UnknownAuthorityPort()}};
  const std::string installedRecord = ReadFileBytes(tree.Root() + L"Version.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PointClientAt(c.port));
    auto updater = StartUpdater(tree);
    const HWND handle = WaitForTopLevelWindow(kUpdateWindowClass, updater->Id(), 20000);
    ASSERT_NE(handle, nullptr);
    const UpdaterWindow window(handle, updater->Id());
    const std::wstring failed = L"下载" + ManifestUrl(c.port) + L"文件失败，请检查网络！";
    // The start-up check, then a press of 更新: each refuses the server.
    ASSERT_TRUE(window.WaitForLine(failed, 20000)) << DiagnosticLog();
    const std::vector<std::wstring> expected{L"正在连接升级服务器，下载升级文件信息！", failed};
    // Exact equality also shows that no version line was written, so the manifest was not taken.
    EXPECT_EQ(window.LogLines(), expected);
    ASSERT_TRUE(window.Click(L"更新"));
    // The click clears the log; the job then writes the same two lines.
    const ULONGLONG deadline = ::GetTickCount64() + 20000;
    while (::GetTickCount64() < deadline && window.LogLines() != expected) ::Sleep(50);
    // The same two lines stood there before the click, so a match may be the old log; the count of
    // failed fetches below is what shows the job ran.
    EXPECT_EQ(window.LogLines(), expected);
    // One refused fetch for the start-up check, one for the job.
    const std::string refusedFetch = Narrow(ManifestUrl(c.port)) + " failed";
    while (::GetTickCount64() < deadline && CountOf(DiagnosticLog(), refusedFetch) < 2) ::Sleep(50);
    // The URL holds the port, which keeps the other case's failures out of this count. Both waits
    // share one 20-second deadline.
    EXPECT_EQ(CountOf(DiagnosticLog(), refusedFetch), 2u);
    ::PostMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_EQ(updater->WaitForExit(20000), std::optional<DWORD>(0));

    // The certificate is judged before any HTTP request is sent, so the site's log must hold
    // nothing for this port.
    EXPECT_TRUE(RequestsOn(c.port).empty());
    EXPECT_EQ(ReadFileBytes(tree.Root() + L"a.dll"), "old a");
    EXPECT_EQ(ReadFileBytes(tree.Root() + L"Version.xml"), installedRecord);
    EXPECT_FALSE(FileExists(tree.Root() + L"data\\b.dat"));
    const std::string log = DiagnosticLog();
    const size_t line = log.find(refusedFetch);
    ASSERT_NE(line, std::string::npos) << log;
    // This cuts out the one log line of the failed fetch, so the reason checked below belongs to
    // it and not to another entry. When no newline follows, substr simply stops at the log's end.
    const std::string text = log.substr(line, log.find('\n', line) - line);
    EXPECT_NE(text.find("the secure connection to localhost failed"), std::string::npos) << text;
    EXPECT_NE(text.find("certificate"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace orv::test
