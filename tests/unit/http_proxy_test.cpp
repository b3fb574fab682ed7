// Proxy choice: the rules on their own, then the HTTP client under the current
// user's settings with a forward proxy on loopback that requests are seen to
// pass through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/forward_proxy_process.h"
#include "support/tcp_listener.h"
#include "support/temp_folder.h"
#include "support/update_server_process.h"
#include "support/user_proxy_settings.h"
#include "win/http_client.h"
#include "win/proxy_rules.h"

namespace orv::test {
namespace {

using win::HttpClient;
using win::HttpResult;
using win::ProxySettings;
using win::ProxyTarget;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(ProxyRulesTest, TheProxyListGivesTheServerForEachScheme) {
  struct Case { const wchar_t* list; const wchar_t* scheme; const wchar_t* proxy; };
  const Case cases[] = {
      {L"proxy:8080", L"http", L"proxy:8080"},
      {L"proxy:8080", L"https", L"proxy:8080"},
      {L" proxy ", L"http", L"proxy"},
      {L"http=a:1;https=b:2", L"http", L"a:1"},
      {L"http=a:1;https=b:2", L"https", L"b:2"},
      {L"HTTP=a:1 https=b:2", L"http", L"a:1"},          // scheme in any case, white space between entries
      {L"https=b:2", L"http", L""},                       // no entry for the scheme: direct
      {L"ftp=c:3;all:9", L"http", L"all:9"},              // an entry without a scheme serves the rest
      {L"all:9;http=a:1", L"http", L"a:1"},               // the scheme's own entry wins wherever it stands
      {L"http=http://a:1/", L"http", L"a:1"},
      {L"http://a:1", L"https", L"a:1"},
      {L"socks=s:1080", L"http", L""},                    // not a proxy for HTTP
      {L"socks://s:1080", L"http", L""},
      {L"http=;https=b:2", L"http", L""},
      {L"", L"http", L""},
      {L";;", L"http", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win::ProxyForScheme(c.list, c.scheme), c.proxy) << Narrow(c.list) << " for " << Narrow(c.scheme);
  }
}

TEST(ProxyRulesTest, TheBypassListMatchesHostsSchemesAndPorts) {
  struct Case { const wchar_t* list; const wchar_t* scheme; const wchar_t* host; unsigned port; bool bypassed; };
  const Case cases[] = {
      {L"", L"http", L"update.example.com", 80, false},
      {L"update.example.com", L"http", L"update.example.com", 80, true},
      {L"UPDATE.example.com", L"http", L"update.EXAMPLE.com", 80, true},
      {L"other.example.com;update.example.com", L"http", L"update.example.com", 80, true},
      {L"other.example.com, update.example.com", L"http", L"update.example.com", 80, true},
      {L"*.example.com", L"http", L"update.example.com", 80, true},
      {L"*.example.com", L"http", L"example.com", 80, false},
      {L".example.com", L"http", L"a.b.example.com", 80, true},
      {L"*example*", L"http", L"update.example.com", 80, true},
      {L"example.com", L"http", L"update.example.com", 80, false},   // no implied subdomains
      {L"update.example", L"http", L"update.example.com", 80, false},  // no implied prefix match
      {L"10.1.*", L"http", L"10.1.2.3", 80, true},
      {L"10.1.*", L"http", L"10.12.2.3", 80, false},
      {L"https://update.example.com", L"http", L"update.example.com", 80, false},
      {L"https://update.example.com", L"https", L"update.example.com", 443, true},
      {L"update.example.com:8080", L"http", L"update.example.com", 80, false},
      {L"update.example.com:8080", L"http", L"update.example.com", 8080, true},
      {L"update.example.com:*", L"http", L"update.example.com", 81, true},
      {L"[2001:db8::1]", L"http", L"2001:db8::1", 80, true},
      {L"<local>", L"http", L"intranet", 80, true},
      {L"<LOCAL>", L"http", L"intranet", 80, true},
      {L"<local>", L"http", L"update.example.com", 80, false},
      {L"<local>", L"http", L"2001:db8::1", 80, false},
      // Loopback stays direct unless the list says "<-loopback>".
      {L"", L"http", L"127.0.0.1", 80, true},
      {L"", L"http", L"127.1.2.3", 80, true},
      {L"", L"http", L"LocalHost", 80, true},
      {L"", L"http", L"::1", 80, true},
      {L"", L"http", L"127.0.0.256", 80, false},
      {L"", L"http", L"127.0.0.1.example.com", 80, false},
      {L"<-loopback>", L"http", L"127.0.0.1", 80, false},
      {L"<-loopback>;127.0.0.1", L"http", L"127.0.0.1", 80, true},
      {L"<-loopback>;<local>", L"http", L"localhost", 80, true},
      {L"<-loopback>;<local>", L"http", L"127.0.0.1", 80, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win::BypassesProxy(c.list, ProxyTarget{c.scheme, c.host, c.port}), c.bypassed)
        << Narrow(c.list) << " for " << Narrow(c.scheme) << "://" << Narrow(c.host) << ":" << c.port;
  }
}

TEST(ProxyRulesTest, LoopbackHostsInEveryFormWindowsResolves) {
  struct Case { const wchar_t* host; bool loopback; };
  const Case cases[] = {
      // Names: localhost, with the trailing dot of a fully qualified name.
      {L"localhost", true}, {L"LOCALHOST.", true}, {L"localhost..", false}, {L"localhost.localdomain", false},
      {L"my-localhost", false}, {L"", false}, {L"[]", false},
      // IPv4 loopback in the short forms inet_aton and Windows accept.
      {L"127.0.0.1", true}, {L"127.255.255.254", true}, {L"127.1", true}, {L"127.0.1", true},
      {L"127.65535", true}, {L"127.16777215", true}, {L"127.16777216", false},
      {L"2130706433", true}, {L"0x7f000001", true}, {L"0X7F.1", true}, {L"0177.0.0.1", true},
      {L"017700000001", true}, {L"127.000.000.001", true},
      {L"0127.0.0.1", false},  // octal 127 is 87
      {L"128.0.0.1", false}, {L"2130706432", true}, {L"2147483648", false}, {L"1", false},
      {L"127.0.0.256", false}, {L"127.0.0.1.", false}, {L".127.0.0.1", false}, {L"127..1", false},
      {L"127.0.0.1.1", false}, {L"127.08.0.1", false}, {L"0x", false}, {L"127.0.0.1.example.com", false},
      {L"99999999999999999999999", false}, {L"127.0x", false},
      // IPv6: ::1 in its spellings, and IPv4 loopback mapped into IPv6.
      {L"::1", true}, {L"[::1]", true}, {L"0:0:0:0:0:0:0:1", true}, {L"0000::0001", true},
      {L"::ffff:127.0.0.1", true}, {L"[::FFFF:127.0.0.1]", true}, {L"::ffff:127.1.2.3", true},
      {L"0:0:0:0:0:FfFf:127.0.0.1", true}, {L"::ffff:7f00:1", true},
      {L"::ffff:128.0.0.1", false}, {L"::ffff:127.1", false}, {L"::fffe:127.0.0.1", false},
      {L"::127.0.0.1", false}, {L"::2", false}, {L"::", false}, {L"1::1", false}, {L":::1", false},
      {L"::1::", false}, {L"::1%1", false}, {L"0:0:0:0:0:0:0:0:1", false}, {L"::00001", false},
      {L"[::1", false}, {L"::1]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(win::IsLoopbackHost(c.host), c.loopback) << Narrow(c.host);
}

TEST(ProxyRulesTest, AutomaticSettingsComeFirstAndTheManualProxyStaysAsFallback) {
  const ProxyTarget remote{L"http", L"update.example.com", 80};
  const ProxyTarget loopback{L"http", L"127.0.0.1", 80};
  struct Case { const char* name; ProxySettings settings; ProxyTarget target; bool automatic; const wchar_t* manual; };
  const Case cases[] = {
      {"nothing set", {}, remote, false, L""},
      {"manual", {false, L"", L"p:1", L""}, remote, false, L"p:1"},
      {"manual, bypassed", {false, L"", L"p:1", L"*.example.com"}, remote, false, L""},
      {"detection", {true, L"", L"", L""}, remote, true, L""},
      {"script", {false, L"http://config/proxy.pac", L"", L""}, remote, true, L""},
      {"blank script", {false, L"  ", L"", L""}, remote, false, L""},
      {"script and manual", {false, L"http://config/proxy.pac", L"p:1", L""}, remote, true, L"p:1"},
      {"detection, bypassed manual", {true, L"", L"p:1", L"update.*"}, remote, true, L""},
      {"loopback", {true, L"http://config/proxy.pac", L"p:1", L""}, loopback, false, L""},
      {"loopback let through", {true, L"http://config/proxy.pac", L"p:1", L"<-loopback>"}, loopback, true, L"p:1"},
  };
  for (const Case& c : cases) {
    const win::ProxyPlan plan = win::PlanProxy(c.settings, c.target);
    EXPECT_EQ(plan.automatic, c.automatic) << c.name;
    EXPECT_EQ(plan.manual, c.manual) << c.name;
  }
}

class HttpProxyTest : public ::testing::Test {
 protected:
  HttpProxyTest() { WriteFileBytes(root_ + L"OrvFGUpdate\\small.txt", body_); }

  void SetUp() override {
    ASSERT_TRUE(server_.Running()) << Narrow(server_.Error());
    ASSERT_TRUE(proxy_.Running()) << Narrow(proxy_.Error());
  }

  std::wstring Port(unsigned short port) const { return std::to_wstring(port); }
  // Under this name the proxy is told apart from 127.0.0.1 origins (see forward_proxy.py).
  std::wstring ProxyName() const { return L"localhost:" + Port(proxy_.Port()); }
  std::wstring Url(const std::wstring& host) const {
    return L"http://" + host + L":" + Port(server_.Port()) + L"/OrvFGUpdate/small.txt";
  }

  // Fetches `url` into a string and a file through a new client (which reads
  // the settings afresh) and answers whether the proxy forwarded the requests.
  bool FetchThroughProxy(const std::wstring& url, const std::string& name) {
    EXPECT_TRUE(proxy_.ClearLog());
    EXPECT_TRUE(server_.ClearLog());
    HttpClient client;
    std::string body;
    const HttpResult toString = client.GetToString(url, body);
    EXPECT_TRUE(toString.Ok()) << name << ": " << Narrow(toString.error);
    EXPECT_EQ(body, body_) << name;
    const std::wstring file = temp_ / L"out.txt";
    const HttpResult toFile = client.GetToFile(url, file);
    EXPECT_TRUE(toFile.Ok()) << name << ": " << Narrow(toFile.error);
    EXPECT_EQ(ReadFileBytes(file), body_) << name;
    EXPECT_EQ(server_.WaitForLog(2).size(), 2u) << name << ": both requests reached the server";

    const std::string target = Narrow(url);
    int proxied = 0;
    for (const ProxyLogEntry& entry : proxy_.ReadLog()) {
      if (entry.target == "/proxy.pac" || entry.target == "/direct.pac" || entry.target == "/none.pac") continue;
      EXPECT_EQ(entry.method, "GET") << name;
      EXPECT_EQ(entry.target, target) << name << ": an absolute-form request for the URL";
      ++proxied;
    }
    EXPECT_TRUE(proxied == 0 || proxied == 2) << name << ": " << proxied << " of 2 requests proxied";
    return proxied == 2;
  }

  size_t ScriptFetches(const std::string& script) const {
    size_t count = 0;
    for (const ProxyLogEntry& entry : proxy_.ReadLog()) count += entry.target == script;
    return count;
  }

  const std::string body_ = "small file\r\n";
  TempFolder temp_;
  const std::wstring root_ = temp_.Path();
  UpdateServerProcess server_{root_};
  ForwardProxyProcess proxy_;
  ScopedUserProxySettings settings_;
};

TEST_F(HttpProxyTest, TheManualProxyCarriesRequestsUnlessBypassed) {
  const std::wstring proxy = ProxyName();
  const std::wstring proxyByAddress = L"127.0.0.1:" + Port(proxy_.Port());
  struct Case {
    const char* name;
    UserProxyConfig config;
    const wchar_t* host;
    bool throughProxy;
  };
  const Case cases[] = {
      {"one proxy for all", {false, L"", true, proxy, L"<-loopback>"}, L"127.0.0.1", true},
      {"proxy per scheme", {false, L"", true, L"https=localhost:1 http=http://" + proxy, L"<-loopback>"}, L"127.0.0.1",
       true},
      {"no proxy for http", {false, L"", true, L"https=" + proxy, L"<-loopback>"}, L"127.0.0.1", false},
      {"bypassed by address", {false, L"", true, proxy, L"<-loopback>;127.0.0.1"}, L"127.0.0.1", false},
      {"bypassed by wildcard", {false, L"", true, proxy, L"<-loopback> example.com;127.0.*"}, L"127.0.0.1", false},
      {"loopback not let through", {false, L"", true, proxy, L""}, L"127.0.0.1", false},
      {"proxy turned off", {false, L"", false, proxy, L"<-loopback>"}, L"127.0.0.1", false},
      {"<local> name", {false, L"", true, proxyByAddress, L"<-loopback>;<local>"}, L"localhost", false},
      {"name not bypassed", {false, L"", true, proxyByAddress, L"<-loopback>"}, L"localhost", true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(settings_.Set(c.config)) << c.name;
    EXPECT_EQ(FetchThroughProxy(Url(c.host), c.name), c.throughProxy) << c.name;
  }
}

TEST_F(HttpProxyTest, AConfigurationScriptDecidesAndAFailingOneFallsBackToTheManualProxy) {
  const std::wstring unreachable = L"localhost:" + Port(ClosedLoopbackPort());
  struct Case {
    const char* name;
    const char* script;
    std::wstring manual;
    bool throughProxy;
  };
  const Case cases[] = {
      // The script's proxy wins over a manual one that would fail.
      {"script", "/proxy.pac", unreachable, true},
      {"script says direct", "/direct.pac", unreachable, false},
      // A script that cannot be fetched leaves the manual proxy.
      {"missing script", "/none.pac", ProxyName(), true},
  };
  for (const Case& c : cases) {
    const std::wstring script(c.script, c.script + std::char_traits<char>::length(c.script));
    ASSERT_TRUE(settings_.Set({false, proxy_.UrlOf(script), true, c.manual, L"<-loopback>"})) << c.name;
    EXPECT_EQ(FetchThroughProxy(Url(L"127.0.0.1"), c.name), c.throughProxy) << c.name;
    // Fetched once for both requests of the client: the answer is kept per host.
    EXPECT_EQ(ScriptFetches(c.script), 1u) << c.name;
  }
}

}  // namespace
}  // namespace orv::test
