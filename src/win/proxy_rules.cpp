/*
 * Applies proxy settings to one target by text rules alone, with no network access. PlanProxy is
 * where they meet: it says whether a script or detection should be asked, and works out the manual
 * proxy from BypassesProxy and ProxyForScheme. An empty proxy text means direct throughout.
 * Loopback hosts skip the proxy unless the bypass list holds the loopback token, a test that both
 * PlanProxy and BypassesProxy make.
 */
#include "win/proxy_rules.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "base/text_rules.h"

namespace orv::win {
namespace {

constexpr std::wstring_view kLocalToken = L"<local>";
constexpr std::wstring_view kLoopbackToken = L"<-loopback>";

// Folds ASCII letters only, so the result does not depend on the locale.
wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

std::wstring LowerAscii(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = Lower(c);
  return out;
}

bool SameText(std::wstring_view a, std::wstring_view b) { return LowerAscii(a) == LowerAscii(b); }

// The parts are views into `list`, which must outlive them. Empty parts are dropped, so "a;;b"
// gives "a" and "b".
std::vector<std::wstring_view> Split(std::wstring_view list, std::wstring_view separators) {
  std::vector<std::wstring_view> parts;
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = std::min(list.find_first_of(separators, start), list.size());
    if (end > start) parts.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// "*" matches any run of characters, dots included; letters match in either case.
bool WildcardMatch(std::wstring_view pattern, std::wstring_view text) {
  std::size_t p = 0, t = 0;
  // Remembers the latest star and where its run ends in the text. On a mismatch that run grows by
  // one character and matching restarts after the star. "*.com" on "a.com.com" first matches the
  // middle ".com", finds text left over, and moves on until it matches the last one. Going back to
  // the latest star is enough, as an earlier one could gain nothing by taking more.
  std::size_t star = std::wstring_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && Lower(pattern[p]) == Lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // The text is used up here, so what remains of the pattern may only be stars, skipped just
  // above.
  return p == pattern.size();
}

std::wstring_view StripBrackets(std::wstring_view host) {
  if (host.size() >= 2 && host.front() == L'[' && host.back() == L']') return host.substr(1, host.size() - 2);
  return host;
}

bool HoldsToken(const std::wstring& bypassList, std::wstring_view token) {
  for (const std::wstring_view entry : Split(bypassList, L";, \t\r\n")) {
    if (SameText(entry, token)) return true;
  }
  return false;
}

// One bypass entry: [scheme://]host-pattern[:port].
bool EntryMatches(std::wstring_view entry, const ProxyTarget& target) {
  if (SameText(entry, kLocalToken)) {
    const std::wstring_view host = StripBrackets(target.host);
    // The token means a host without dots; the colon test keeps out IPv6 addresses, which have
    // none either.
    return !host.empty() && host.find(L'.') == std::wstring_view::npos && host.find(L':') == std::wstring_view::npos;
  }
  // This token is a switch that HoldsToken looks for, not a host pattern.
  if (SameText(entry, kLoopbackToken)) return false;

  if (const std::size_t scheme = entry.find(L"://"); scheme != std::wstring_view::npos) {
    if (!SameText(entry.substr(0, scheme), target.scheme)) return false;
    entry.remove_prefix(scheme + 3);
  }
  while (!entry.empty() && entry.back() == L'/') entry.remove_suffix(1);

  std::wstring_view hostPattern = entry;
  std::wstring_view port;
  if (!entry.empty() && entry.front() == L'[') {
    const std::size_t close = entry.find(L']');
    if (close == std::wstring_view::npos) return false;
    // The brackets come off here and off the target's host below, so the two compare alike.
    hostPattern = entry.substr(1, close - 1);
    const std::wstring_view rest = entry.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != L':') return false;
      port = rest.substr(1);
    }
  } else if (const std::size_t colon = entry.find(L':');
             colon != std::wstring_view::npos && entry.find(L':', colon + 1) == std::wstring_view::npos) {
    // Exactly one colon separates a port. With more, the entry is an IPv6 address without brackets
    // and stays whole as the host pattern.
    hostPattern = entry.substr(0, colon);
    port = entry.substr(colon + 1);
  }
  if (hostPattern.empty()) return false;
  // No port, or "*", matches every port.
  if (!port.empty() && port != L"*") {
    unsigned value = 0;
    for (const wchar_t c : port) {
      // Testing the value before it grows keeps it at 655359 or less, so a long digit run cannot
      // wrap round to a valid port.
      if (c < L'0' || c > L'9' || value > 65535) return false;
      value = value * 10 + static_cast<unsigned>(c - L'0');
    }
    if (value != target.port) return false;
  }
  // ".example.com" stands for every host below example.com.
  const std::wstring pattern = hostPattern.front() == L'.' ? L"*" + std::wstring(hostPattern) : std::wstring(hostPattern);
  return WildcardMatch(pattern, StripBrackets(target.host));
}

// A proxy server as a list gives it, or empty when WinHTTP cannot use it.
std::wstring CleanServer(std::wstring_view server) {
  const std::wstring trimmed = Trim(server);
  std::wstring_view rest = trimmed;
  if (const std::size_t scheme = rest.find(L"://"); scheme != std::wstring_view::npos) {
    // Only a plain HTTP proxy serves WinHTTP's requests.
    if (!SameText(rest.substr(0, scheme), L"http")) return {};
    rest.remove_prefix(scheme + 3);
  }
  while (!rest.empty() && rest.back() == L'/') rest.remove_suffix(1);
  return std::wstring(rest);
}

}  // namespace

// An entry for the scheme wins wherever it stands, else the first usable entry without a scheme.
// With "c:82;https=b:81", https gets "b:81" and http gets "c:82".
std::wstring ProxyForScheme(const std::wstring& proxyList, const std::wstring& scheme) {
  std::wstring forAll;
  for (const std::wstring_view entry : Split(proxyList, L"; \t\r\n")) {
    const std::size_t equals = entry.find(L'=');
    if (equals == std::wstring_view::npos) {
      if (forAll.empty()) forAll = CleanServer(entry);
      continue;
    }
    if (SameText(Trim(entry.substr(0, equals)), scheme)) {
      std::wstring server = CleanServer(entry.substr(equals + 1));
      // An unusable server does not end the search; a later entry or the general one may still
      // serve.
      if (!server.empty()) return server;
    }
  }
  return forAll;
}

bool BypassesProxy(const std::wstring& bypassList, const ProxyTarget& target) {
  // With the token present a loopback host is tested like any other, so "<local>" still exempts
  // "localhost".
  if (IsLoopbackHost(target.host) && !HoldsToken(bypassList, kLoopbackToken)) return true;
  for (const std::wstring_view entry : Split(bypassList, L";, \t\r\n")) {
    if (EntryMatches(entry, target)) return true;
  }
  return false;
}

ProxyPlan PlanProxy(const ProxySettings& settings, const ProxyTarget& target) {
  ProxyPlan plan;
  // Loopback stays on this machine, whatever a script or detection would say.
  if (IsLoopbackHost(target.host) && !HoldsToken(settings.bypass, kLoopbackToken)) return plan;
  plan.automatic = settings.autoDetect || !IsBlank(settings.autoConfigUrl);
  // The manual proxy is worked out even when `automatic` is set, because ProxyFor needs it if the
  // script gives no answer. The bypass list affects only this part: a match leaves `manual` unset
  // but does not stop the script from being asked.
  if (!BypassesProxy(settings.bypass, target)) plan.manual = ProxyForScheme(settings.proxy, target.scheme);
  return plan;
}

}  // namespace orv::win
