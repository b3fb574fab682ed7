// The pure part of choosing a proxy from the current user's settings, as
// Windows reports them (WinHttpGetIEProxyConfigForCurrentUser): which settings
// apply to a URL, which manual proxy serves its scheme, and whether the bypass
// list exempts its host. No <windows.h>: it builds with the host compiler too.
//
// The lists are those of the Windows proxy settings:
//   proxy   "host:port" for every scheme, or "http=host:port;https=host:port"
//           (entries separated by ";" or white space; a scheme without an entry
//           goes direct; "socks=" entries are not for HTTP and are passed over)
//   bypass  entries separated by ";", "," or white space: host names with "*"
//           as a wildcard ("*.example.com", "192.168.*"), optionally with a
//           "scheme://" in front and a ":port" behind; "<local>" for every host
//           name without a dot. Loopback hosts (IsLoopbackHost: localhost,
//           127.x.x.x in any form, [::1], [::ffff:127.x.x.x]) never go through
//           a proxy unless the list holds "<-loopback>".
#pragma once

#include <string>

#include "win/loopback_host.h"

namespace orv::win {

struct ProxySettings {
  bool autoDetect = false;
  std::wstring autoConfigUrl;  // empty: no configuration script
  std::wstring proxy;          // empty: no manual proxy
  std::wstring bypass;
};

// Where a request goes: the parts of its URL that proxy rules look at.
struct ProxyTarget {
  std::wstring scheme;  // "http" or "https", lower case
  std::wstring host;    // as in the URL; an IPv6 address without brackets
  unsigned port = 0;
};

// What applies to one target before any script has run.
struct ProxyPlan {
  bool automatic = false;  // ask automatic detection / the configuration script first
  std::wstring manual;     // the manual proxy ("host[:port]"); empty: direct
};

ProxyPlan PlanProxy(const ProxySettings& settings, const ProxyTarget& target);

// The proxy of `proxyList` for `scheme`, without any "http://" in front; empty
// when none serves it.
std::wstring ProxyForScheme(const std::wstring& proxyList, const std::wstring& scheme);

// True when `bypassList` sends the target direct, the loopback rule included.
bool BypassesProxy(const std::wstring& bypassList, const ProxyTarget& target);

}  // namespace orv::win
