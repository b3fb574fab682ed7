// Proxy choice: the rules on their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/proxy_rules.h"

namespace orv::test {
namespace {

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

}  // namespace
}  // namespace orv::test
