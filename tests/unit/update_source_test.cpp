// Resolution of the manifest URL against real loopback listeners.
#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"
#include "client/update_source.h"
#include "support/installation_tree.h"
#include "support/tcp_listener.h"
#include "support/temp_folder.h"
#include "win/diagnostic_log.h"

namespace orv::client {
namespace {

using test::InstallationTree;
using test::TcpListener;

// The text goes into the XML unescaped, so callers must pass well-formed elements.
void WriteSettings(const InstallationTree& tree, const std::string& prefs) {
  test::WriteFileBytes(tree.Root() + L"OrvData\\Orv.xml", "<?xml version='1.0'?><orv><prefs>" + prefs + "</prefs></orv>");
}

std::string ProfileSettings(const std::string& profile, const std::string& port) {
  // The blanks around "true" make these cases depend on the switch being trimmed.
  std::string prefs = "<Update_Address value=' true '/><last_Profile value='" + profile + "'/>";
  // Only an empty port leaves the element out; a port of blanks is still written.
  if (!port.empty()) prefs += "<updateport value='" + port + "'/>";
  return prefs;
}

// Widens byte by byte, which is right for ASCII only; it is used for port digits.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

ULONGLONG Elapsed(ULONGLONG start) { return ::GetTickCount64() - start; }

const std::wstring kDefaultUrl = std::wstring(L"http://") + build::kDefaultUpdateHost + L"/OrvFGUpdate/Version.xml";

TEST(UpdateSource, SwitchOffGivesTheDefaultUrlWithoutProbing) {
  InstallationTree tree;
  win::TcpProbe probe;
  // None of these turns the switch on: it is absent, "False", "1", or given as element text, which
  // does not count because the value attribute is what is read. The second row also names a
  // server, which must be ignored.
  const std::string cases[] = {"", "<Update_Address value='False'/><last_Profile value='u@127.0.0.1'/>",
                               "<Update_Address value='1'/>", "<Update_Address>true</Update_Address>"};
  for (const std::string& prefs : cases) {
    WriteSettings(tree, prefs);
    EXPECT_EQ(ResolveManifestUrl(tree.AppDir(), probe), kDefaultUrl) << prefs;
    EXPECT_FALSE(probe.Connected());
  }
  // No settings are written to this tree, which must act like a switch that is off.
  InstallationTree withoutSettings;
  EXPECT_EQ(ResolveManifestUrl(withoutSettings.AppDir(), probe), kDefaultUrl);
}

TEST(UpdateSource, ReachableProfileServerGivesItsUrlAndStaysConnected) {
  InstallationTree tree;
  TcpListener listener;
  ASSERT_TRUE(listener.Listening());
  const std::string port = std::to_string(listener.Port());
  win::TcpProbe probe;

  // The zeros show that the URL keeps the port's text while the connection uses its number: for
  // port 5000 the text is "005000".
  WriteSettings(tree, ProfileSettings("account@127.0.0.1", "00" + port));
  EXPECT_EQ(ResolveManifestUrl(tree.AppDir(), probe), L"Http://127.0.0.1:00" + Wide(port) + L"/OrvFGUpdate/Version.xml");
  EXPECT_TRUE(probe.Connected());
  // The connection stays open, so a second probe fails until it is closed.
  EXPECT_EQ(ResolveManifestUrl(tree.AppDir(), probe), L"");
  probe.Disconnect();
  EXPECT_FALSE(probe.Connected());
  EXPECT_NE(ResolveManifestUrl(tree.AppDir(), probe), L"");
}

// The diagnostic log's text since `from` (UTF-8; the cases' texts are ASCII).
std::string LogSince(const std::wstring& path, size_t from) {
  // The log grows from case to case, so the text before `from` belongs to earlier ones.
  const std::string text = test::ReadFileBytes(path);
  return from < text.size() ? text.substr(from) : std::string();
}

TEST(UpdateSource, FailuresGiveTheEmptyUrlAndNoFallBackAndTheLogSaysWhy) {
  InstallationTree tree;
  const std::wstring logPath = tree.AppDir() + L"Orv_Update.log";
  win::SetDiagnosticLog(logPath);
  TcpListener listener;
  // A listening port, so the cases that use it fail for their profile text and not for an
  // unreachable server.
  const std::string open = std::to_string(listener.Port());
  const std::string closed = std::to_string(test::ClosedLoopbackPort());
  struct Case {
    std::string prefs;
    std::string why;     // what the log line holds
    std::string reason;  // and the system's reason, where there is one
  };
  // Error 10061 is WSAECONNREFUSED, the answer of a port where nothing listens. An empty `reason`
  // is found in any text, so such rows check `why` alone.
  const Case cases[] = {
      {ProfileSettings("account@127.0.0.1", closed),
       "[probe] the profile's update server 127.0.0.1 port " + closed + " was not reached: ", "(error 10061)"},
      {ProfileSettings("account@127.0.0.1", "8o"), "[probe] the update port \"8o\" of 127.0.0.1", "not a port number"},
      {ProfileSettings("account@127.0.0.1", "0"), "[probe] the update port \"0\" of 127.0.0.1", "not a port number"},
      {ProfileSettings("account127.0.0.1", open), "names no update server", ""},
      {ProfileSettings("account@", open), "[probe] ", ""},
      // Host "b@127.0.0.1" does not resolve.
      {ProfileSettings("a@b@127.0.0.1", open), "[probe] the profile's update server b@127.0.0.1 port " + open,
       "the name was not resolved: "},
      {"<Update_Address value='TRUE'/>", "names no update server", ""},
  };
  for (const Case& c : cases) {
    win::TcpProbe probe;
    WriteSettings(tree, c.prefs);
    // Taken before the call, so that LogSince returns only what this case adds.
    const size_t logged = test::ReadFileBytes(logPath).size();
    const ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(ResolveManifestUrl(tree.AppDir(), probe), L"") << c.prefs;
    // Below the 2000 ms connection timeout, so a case that fails by waiting it out is caught.
    EXPECT_LT(Elapsed(start), 1500u) << c.prefs;
    EXPECT_FALSE(probe.Connected());
    const std::string log = LogSince(logPath, logged);
    EXPECT_NE(log.find(c.why), std::string::npos) << c.prefs << "\n" << log;
    EXPECT_NE(log.find(c.reason), std::string::npos) << c.prefs << "\n" << log;
  }
  win::SetDiagnosticLog(L"");
}

TEST(UpdateSource, DefaultPortIs81) {
  InstallationTree tree;
  // Two blanks are written as the port's value, so the default has to come from trimming them, not
  // from a missing element.
  WriteSettings(tree, ProfileSettings("account@127.0.0.1", "  "));
  win::TcpProbe probe;
  const std::wstring url = ResolveManifestUrl(tree.AppDir(), probe);
  // Whether something listens on 81 here decides between the two.
  EXPECT_TRUE(url.empty() || url == L"Http://127.0.0.1:81/OrvFGUpdate/Version.xml") << url;
}

TEST(UpdateSource, AnAttemptThatHangsEndsAfterTheTimeout) {
  TcpListener listener("127.0.0.1", 1);
  ASSERT_TRUE(listener.Listening());
  // Must come before the probe: with room in the queue the connection would succeed at once and no
  // timeout would be measured.
  listener.FillBacklog();
  InstallationTree tree;
  WriteSettings(tree, ProfileSettings("account@127.0.0.1", std::to_string(listener.Port())));
  win::TcpProbe probe;
  const ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(ResolveManifestUrl(tree.AppDir(), probe), L"");
  const ULONGLONG took = Elapsed(start);
  // GetTickCount64 advances in steps of about 10 to 16 ms, so a full wait of 2000 ms can measure
  // slightly less; the upper bound leaves room for a busy machine.
  EXPECT_GE(took, 1900u);
  EXPECT_LT(took, 3500u);
  // rfind from position 0 can match only at the start, so this tests for a prefix; the system's
  // own text may follow.
  EXPECT_EQ(probe.LastFailure().rfind(L"no connection within 2000 ms: ", 0), 0u) << probe.LastFailure();
}

TEST(TcpProbe, ConnectsOverIpv6) {
  TcpListener listener("::1");
  // A machine without IPv6 skips the test instead of failing it.
  if (!listener.Listening()) GTEST_SKIP() << "no IPv6 loopback here";
  win::TcpProbe probe;
  EXPECT_TRUE(probe.Connect(L"::1", listener.Port(), 2000));
  EXPECT_TRUE(probe.Connected());
}

}  // namespace
}  // namespace orv::client
