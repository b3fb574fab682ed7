/*
 * Finds the proxy for a request and remembers it per scheme, host and port. ProxyFor loads the
 * user's settings once, lets PlanProxy say which sources apply, asks WinHTTP for the automatic
 * answer and falls back to the manual proxy. Settings and answers are stored without a lock, so
 * calls on one resolver must not overlap.
 */
#include "win/proxy_resolver.h"

#include "base/text_rules.h"

namespace orv::win {
namespace {

// Text that WinHTTP hands out for the caller to free with GlobalFree.
struct GlobalTextTraits {
  using Type = wchar_t*;
  static Type Empty() { return nullptr; }
  static void Close(Type p) { ::GlobalFree(p); }
};
using GlobalText = UniqueHandle<GlobalTextTraits>;

// The check is needed because a std::wstring cannot be built from a null pointer.
std::wstring TextOf(const GlobalText& text) { return text ? std::wstring(text.Get()) : std::wstring(); }

// What a configuration script or detection says for `url`: a proxy, empty for
// direct, or nothing when there is no answer.
std::optional<std::wstring> AutomaticProxy(HINTERNET session, const std::wstring& url, const ProxySettings& settings) {
  WINHTTP_AUTOPROXY_OPTIONS options = {};
  if (settings.autoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  // Must outlive the loop below, since the options only point into it.
  const std::wstring configUrl = Trim(settings.autoConfigUrl);
  if (!configUrl.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = configUrl.c_str();
  }
  if (options.dwFlags == 0 || !session) return std::nullopt;
  // The user's credentials go to the script's server only when it asks for them.
  for (const BOOL logon : {FALSE, TRUE}) {
    options.fAutoLogonIfChallenged = logon;
    WINHTTP_PROXY_INFO info = {};
    if (::WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
      // Both texts are owned at once, so they are freed on either return, the unused bypass list
      // included.
      const GlobalText proxy(info.lpszProxy);
      const GlobalText bypass(info.lpszProxyBypass);
      if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) return Trim(TextOf(proxy));
      // An empty string is an answer, direct, and keeps ProxyFor from falling back; nullopt would
      // not.
      return std::wstring();
    }
    if (::GetLastError() != ERROR_WINHTTP_LOGIN_FAILURE) break;
  }
  return std::nullopt;
}

}  // namespace

ProxySettings ReadUserProxySettings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return {};
  // All three pointers get owners before any text is copied, so an exception from a copy leaks
  // none of them.
  const GlobalText autoConfigUrl(config.lpszAutoConfigUrl);
  const GlobalText proxy(config.lpszProxy);
  const GlobalText bypass(config.lpszProxyBypass);
  ProxySettings settings;
  settings.autoDetect = config.fAutoDetect != FALSE;
  settings.autoConfigUrl = TextOf(autoConfigUrl);
  settings.proxy = TextOf(proxy);
  settings.bypass = TextOf(bypass);
  return settings;
}

std::wstring ProxyResolver::ProxyFor(HINTERNET session, const std::wstring& url, const ProxyTarget& target) {
  if (!settings_) settings_ = ReadUserProxySettings();
  std::wstring key = target.scheme + L"://";
  for (const wchar_t c : target.host) key += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
  key += L":" + std::to_wstring(target.port);
  if (const auto known = byHost_.find(key); known != byHost_.end()) return known->second;

  const ProxyPlan plan = PlanProxy(*settings_, target);
  std::optional<std::wstring> proxy;
  if (plan.automatic) proxy = AutomaticProxy(session, url, *settings_);
  if (!proxy) proxy = plan.manual;
  // A fallback is kept too, so a failed script is not tried again for this key.
  byHost_[key] = *proxy;
  return *proxy;
}

}  // namespace orv::win
