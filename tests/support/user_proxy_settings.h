// The current user's proxy settings, set for a test and put back afterwards.
//
// WinHttpGetIEProxyConfigForCurrentUser reads them from the connection record
// "DefaultConnectionSettings" under HKCU\...\Internet Settings\Connections
// (under Wine 8 from there alone; the ProxyEnable, ProxyServer, ProxyOverride
// and AutoConfigURL values beside it are ignored). Set writes the record and,
// as Windows' own settings do, those values too.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace orv::test {

struct UserProxyConfig {
  bool autoDetect = false;
  std::wstring autoConfigUrl;  // empty: no configuration script
  bool proxyEnabled = false;   // ProxyEnable
  std::wstring proxy;          // ProxyServer
  std::wstring bypass;         // ProxyOverride
};

class ScopedUserProxySettings {
 public:
  // Saves the settings as they are.
  ScopedUserProxySettings();
  // Puts back what was saved; values that did not exist are removed again.
  ~ScopedUserProxySettings();
  ScopedUserProxySettings(const ScopedUserProxySettings&) = delete;
  ScopedUserProxySettings& operator=(const ScopedUserProxySettings&) = delete;

  // Text is written as ASCII. False when the registry refused it.
  bool Set(const UserProxyConfig& config);

 private:
  struct SavedValue {
    std::wstring key;
    std::wstring name;
    std::optional<DWORD> type;  // none: the value did not exist
    std::vector<BYTE> data;
  };
  std::vector<SavedValue> saved_;
};

}  // namespace orv::test
