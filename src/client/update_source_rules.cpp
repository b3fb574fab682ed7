#include "client/update_source_rules.h"

#include "base/text_rules.h"

namespace orv::client {

UpdateScheme UpdateSchemeOf(std::wstring_view setting) {
  return setting == L"https" ? UpdateScheme::kHttps : UpdateScheme::kHttp;
}

std::wstring DefaultManifestUrl(std::wstring_view defaultHost, UpdateScheme scheme) {
  const wchar_t* prefix = scheme == UpdateScheme::kHttps ? L"https://" : L"http://";
  return prefix + std::wstring(defaultHost) + kManifestPath;
}

bool ProfileServerSwitchOn(std::wstring_view switchValue) { return AsciiUpper(Trim(switchValue)) == L"TRUE"; }

std::optional<std::wstring> ProfileHost(std::wstring_view profile) {
  const size_t at = profile.find(L'@');
  if (at == std::wstring_view::npos) return std::nullopt;
  // "a@b@c" gives "b@c", and "a@" gives an empty host rather than nullopt.
  return std::wstring(profile.substr(at + 1));
}

std::wstring ProfilePortText(std::wstring_view portSetting) {
  std::wstring port = Trim(portSetting);
  return port.empty() ? std::wstring(kDefaultProfilePort) : port;
}

std::optional<unsigned short> ParsePortNumber(std::wstring_view portText) {
  if (portText.empty()) return std::nullopt;
  unsigned long value = 0;
  for (wchar_t c : portText) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - L'0');
    // Checked after each digit, so the next step reaches at most 655359 and cannot overflow,
    // however long the text.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<unsigned short>(value);
}

std::wstring ProfileManifestUrl(std::wstring_view host, std::wstring_view portText, UpdateScheme scheme) {
  // "Http" with its capital H is how the plain profile address has always been written.
  const wchar_t* prefix = scheme == UpdateScheme::kHttps ? L"https://" : L"Http://";
  return prefix + std::wstring(host) + L":" + std::wstring(portText) + kManifestPath;
}

}  // namespace orv::client
