// Resolution of the manifest URL against real loopback listeners.
#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"
#include "client/update_source.h"
#include "support/installation_tree.h"
#include "support/tcp_listener.h"
#include "support/temp_folder.h"

namespace orv::client {
namespace {

using test::InstallationTree;
using test::TcpListener;

void WriteSettings(const InstallationTree& tree, const std::string& prefs) {
  test::WriteFileBytes(tree.Root() + L"OrvData\\Orv.xml", "<?xml version='1.0'?><orv><prefs>" + prefs + "</prefs></orv>");
}

std::string ProfileSettings(const std::string& profile, const std::string& port) {
  std::string prefs = "<Update_Address value=' true '/><last_Profile value='" + profile + "'/>";
  if (!port.empty()) prefs += "<updateport value='" + port + "'/>";
  return prefs;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

ULONGLONG Elapsed(ULONGLONG start) { return ::GetTickCount64() - start; }

const std::wstring kDefaultUrl = std::wstring(L"http://") + build::kDefaultUpdateHost + L"/OrvFGUpdate/Version.xml";

TEST(UpdateSource, SwitchOffGivesTheDefaultUrlWithoutProbing) {
  InstallationTree tree;
  win::TcpProbe probe;
  const std::string cases[] = {"", "<Update_Address value='False'/><last_Profile value='u@127.0.0.1'/>",
                               "<Update_Address value='1'/>", "<Update_Address>true</Update_Address>"};
  for (const std::string& prefs : cases) {
    WriteSettings(tree, prefs);
    EXPECT_EQ(ResolveManifestUrl(tree.AppDir(), probe), kDefaultUrl) << prefs;
    EXPECT_FALSE(probe.Connected());
  }
  InstallationTree withoutSettings;
  EXPECT_EQ(ResolveManifestUrl(withoutSettings.AppDir(), probe), kDefaultUrl);
}

TEST(UpdateSource, ReachableProfileServerGivesItsUrlAndStaysConnected) {
  InstallationTree tree;
  TcpListener listener;
  ASSERT_TRUE(listener.Listening());
  const std::string port = std::to_string(listener.Port());
  win::TcpProbe probe;

  WriteSettings(tree, ProfileSettings("account@127.0.0.1", "00" + port));
  EXPECT_EQ(ResolveManifestUrl(tree.AppDir(), probe), L"Http://127.0.0.1:00" + Wide(port) + L"/OrvFGUpdate/Version.xml");
  EXPECT_TRUE(probe.Connected());
  // The connection stays open, so a second probe fails until it is closed.
  EXPECT_EQ(ResolveManifestUrl(tree.AppDir(), probe), L"");
  probe.Disconnect();
  EXPECT_FALSE(probe.Connected());
  EXPECT_NE(ResolveManifestUrl(tree.AppDir(), probe), L"");
}

TEST(UpdateSource, FailuresGiveTheEmptyUrlAndNoFallBack) {
  InstallationTree tree;
  TcpListener listener;
  const std::string open = std::to_string(listener.Port());
  const std::string closed = std::to_string(test::ClosedLoopbackPort());
  const std::string cases[] = {
      ProfileSettings("account@127.0.0.1", closed),       // refused
      ProfileSettings("account@127.0.0.1", "8o"),         // not a port number: no attempt
      ProfileSettings("account@127.0.0.1", "0"),          // outside 1 to 65535
      ProfileSettings("account127.0.0.1", open),          // no "@"
      ProfileSettings("account@", open),                  // empty host
      ProfileSettings("a@b@127.0.0.1", open),             // host "b@127.0.0.1" does not resolve
      "<Update_Address value='TRUE'/>",                   // no profile
  };
  for (const std::string& prefs : cases) {
    win::TcpProbe probe;
    WriteSettings(tree, prefs);
    const ULONGLONG start = ::GetTickCount64();
    EXPECT_EQ(ResolveManifestUrl(tree.AppDir(), probe), L"") << prefs;
    EXPECT_LT(Elapsed(start), 1500u) << prefs;
    EXPECT_FALSE(probe.Connected());
  }
}

TEST(UpdateSource, DefaultPortIs81) {
  InstallationTree tree;
  WriteSettings(tree, ProfileSettings("account@127.0.0.1", "  "));
  win::TcpProbe probe;
  const std::wstring url = ResolveManifestUrl(tree.AppDir(), probe);
  // Whether something listens on 81 here decides between the two.
  EXPECT_TRUE(url.empty() || url == L"Http://127.0.0.1:81/OrvFGUpdate/Version.xml") << url;
}

TEST(UpdateSource, AnAttemptThatHangsEndsAfterTheTimeout) {
  TcpListener listener("127.0.0.1", 1);
  ASSERT_TRUE(listener.Listening());
  listener.FillBacklog();
  InstallationTree tree;
  WriteSettings(tree, ProfileSettings("account@127.0.0.1", std::to_string(listener.Port())));
  win::TcpProbe probe;
  const ULONGLONG start = ::GetTickCount64();
  EXPECT_EQ(ResolveManifestUrl(tree.AppDir(), probe), L"");
  const ULONGLONG took = Elapsed(start);
  EXPECT_GE(took, 1900u);
  EXPECT_LT(took, 3500u);
}

TEST(TcpProbe, ConnectsOverIpv6) {
  TcpListener listener("::1");
  if (!listener.Listening()) GTEST_SKIP() << "no IPv6 loopback here";
  win::TcpProbe probe;
  EXPECT_TRUE(probe.Connect(L"::1", listener.Port(), 2000));
  EXPECT_TRUE(probe.Connected());
}

}  // namespace
}  // namespace orv::client
