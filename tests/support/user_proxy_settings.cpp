/*
 * Writes the current user's proxy settings to the registry and restores them. The constructor
 * saves five values, Set overwrites the same five through WriteValue, and the destructor writes
 * back or deletes each. Record builds the binary connection record from the same UserProxyConfig
 * that fills the plain values, so the two forms agree. The object must live as long as the test
 * needs its settings.
 */
#include "support/user_proxy_settings.h"

#include <cstdint>

namespace orv::test {
namespace {

constexpr wchar_t kSettingsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kConnectionsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t kRecordName[] = L"DefaultConnectionSettings";

// The connection record: a header (format 0x46, a change counter, flags), then
// three counted 8-bit strings (proxy, bypass list, script URL), then fields
// that only Windows' settings pages use.
constexpr std::uint32_t kRecordFormat = 0x46;
// These flags are combined by OR. Record sets kDirect in every case; a manual proxy together with
// a script gives 1 + 2 + 4 = 7.
constexpr std::uint32_t kDirect = 1;
constexpr std::uint32_t kManualProxy = 2;
constexpr std::uint32_t kScriptUrl = 4;
constexpr std::uint32_t kAutoDetect = 8;

// Lowest byte first, so 0x46 is stored as 46 00 00 00.
void AppendNumber(std::vector<BYTE>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// The count can be taken from the wide text because each wchar_t becomes exactly one byte, a
// non-ASCII one a question mark. There is no terminating zero: "a:80" becomes 04 00 00 00 61 3A 38
// 30.
void AppendText(std::vector<BYTE>& out, const std::wstring& text) {
  AppendNumber(out, static_cast<std::uint32_t>(text.size()));
  for (const wchar_t c : text) out.push_back(static_cast<BYTE>(c < 0x80 ? c : L'?'));
}

std::vector<BYTE> Record(const UserProxyConfig& config) {
  std::uint32_t flags = kDirect;
  if (config.proxyEnabled) flags |= kManualProxy;
  if (!config.autoConfigUrl.empty()) flags |= kScriptUrl;
  if (config.autoDetect) flags |= kAutoDetect;
  std::vector<BYTE> record;
  AppendNumber(record, kRecordFormat);
  // The tick count serves as the change counter, so the old record need not be read first.
  AppendNumber(record, static_cast<std::uint32_t>(::GetTickCount()));
  AppendNumber(record, flags);
  AppendText(record, config.proxy);
  AppendText(record, config.bypass);
  AppendText(record, config.autoConfigUrl);
  // Zeros stand for the fields after the strings. An empty configuration gives 12 bytes of header,
  // 12 of string lengths and these 32, in all 56.
  record.resize(record.size() + 32, 0);
  return record;
}

bool WriteValue(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY opened = nullptr;
  // Opens the key or creates it, so a user without the Connections key is no failure.
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const bool written = ::RegSetValueExW(opened, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  ::RegCloseKey(opened);
  return written;
}

bool WriteText(const wchar_t* name, const std::wstring& text) {
  // The size is in bytes and takes in the terminating zero: "ab" is 6 bytes, an empty text 2.
  return WriteValue(kSettingsKey, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

ScopedUserProxySettings::ScopedUserProxySettings() {
  const std::pair<const wchar_t*, const wchar_t*> values[] = {
      {kConnectionsKey, kRecordName}, {kSettingsKey, L"ProxyEnable"}, {kSettingsKey, L"ProxyServer"},
      {kSettingsKey, L"ProxyOverride"}, {kSettingsKey, L"AutoConfigURL"}};
  for (const auto& [key, name] : values) {
    SavedValue saved{key, name, std::nullopt, {}};
    DWORD type = 0;
    DWORD size = 0;
    // The first call asks for the size only and the second fetches the data. RRF_NOEXPAND keeps
    // environment variables in a REG_EXPAND_SZ value unexpanded, so that the stored text is what
    // goes back.
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) ==
        ERROR_SUCCESS) {
      saved.data.resize(size);
      if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &type, saved.data.data(), &size) ==
          ERROR_SUCCESS) {
        // The second call sets size to what it really wrote, which may be less than was announced.
        // The type is set last, so an entry with a type has its data.
        saved.data.resize(size);
        saved.type = type;
      }
    }
    saved_.push_back(std::move(saved));
  }
}

ScopedUserProxySettings::~ScopedUserProxySettings() {
  for (const SavedValue& saved : saved_) {
    if (saved.type) {
      WriteValue(saved.key.c_str(), saved.name.c_str(), *saved.type, saved.data.data(),
                 static_cast<DWORD>(saved.data.size()));
    } else {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, saved.key.c_str(), saved.name.c_str());
    }
  }
}

bool ScopedUserProxySettings::Set(const UserProxyConfig& config) {
  const std::vector<BYTE> record = Record(config);
  const DWORD enabled = config.proxyEnabled ? 1 : 0;
  // The chain stops at the first failed write. Values written before it stay until the destructor
  // restores them.
  return WriteValue(kConnectionsKey, kRecordName, REG_BINARY, record.data(), static_cast<DWORD>(record.size())) &&
         WriteValue(kSettingsKey, L"ProxyEnable", REG_DWORD, &enabled, sizeof enabled) &&
         WriteText(L"ProxyServer", config.proxy) && WriteText(L"ProxyOverride", config.bypass) &&
         WriteText(L"AutoConfigURL", config.autoConfigUrl);
}

}  // namespace orv::test
