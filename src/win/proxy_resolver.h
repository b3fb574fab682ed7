// The proxy of each request under the current user's proxy settings, the way
// Windows' own programs choose it: automatic detection and the configuration
// script where set, else the manual proxy and its bypass list, else direct. A
// script that cannot be fetched or run falls back to the manual proxy.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "win/internet_handle.h"
#include "win/proxy_rules.h"

namespace orv::win {

// The current user's settings; none (direct) when Windows cannot say.
ProxySettings ReadUserProxySettings();

class ProxyResolver {
 public:
  // The settings are read on first use, unless given here.
  ProxyResolver() = default;
  explicit ProxyResolver(ProxySettings settings) : settings_(std::move(settings)) {}

  // The proxy ("host:port", or a list as a script gives it) for a request to
  // `url`, or empty for direct. `session` is a session without a proxy; a
  // configuration script is fetched through it. The answer is kept per scheme,
  // host and port for the resolver's life.
  std::wstring ProxyFor(HINTERNET session, const std::wstring& url, const ProxyTarget& target);

 private:
  std::optional<ProxySettings> settings_;
  std::map<std::wstring, std::wstring> byHost_;
};

}  // namespace orv::win
