#include "client/update_source.h"

#include "build_settings.h"
#include "client/prefs_reader.h"
#include "client/update_source_rules.h"

namespace orv::client {

std::wstring ResolveManifestUrl(const std::wstring& appDir, win::TcpProbe& probe) {
  const std::wstring path = appDir + L"..\\OrvData\\Orv.xml";
  if (!ProfileServerSwitchOn(ReadPrefsValue(path, L"Update_Address"))) {
    return DefaultManifestUrl(build::kDefaultUpdateHost);
  }
  return ResolveProfileManifestUrl(path, probe);
}

std::wstring ResolveProfileManifestUrl(const std::wstring& settingsPath, win::TcpProbe& probe) {
  const std::optional<std::wstring> host = ProfileHost(ReadPrefsValue(settingsPath, L"last_Profile"));
  if (!host) return std::wstring();
  const std::wstring portText = ProfilePortText(ReadPrefsValue(settingsPath, L"updateport"));
  const std::optional<unsigned short> port = ParsePortNumber(portText);
  if (!port || !probe.Connect(*host, *port, kProbeTimeoutMs)) return std::wstring();
  return ProfileManifestUrl(*host, portText);
}

}  // namespace orv::client
