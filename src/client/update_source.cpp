#include "client/update_source.h"

#include "base/build_identity.h"
#include "build_settings.h"
#include "client/prefs_reader.h"
#include "client/update_source_rules.h"
#include "win/diagnostic_log.h"

namespace orv::client {

std::wstring ResolveManifestUrl(const std::wstring& appDir, win::TcpProbe& probe) {
  const std::wstring path = appDir + L"..\\OrvData\\Orv.xml";
  if (!ProfileServerSwitchOn(ReadPrefsValue(path, L"Update_Address"))) {
    return DefaultManifestUrl(build::kDefaultUpdateHost, UpdateSchemeOf(build::UpdateScheme()));
  }
  return ResolveProfileManifestUrl(path, probe);
}

std::wstring ResolveProfileManifestUrl(const std::wstring& settingsPath, win::TcpProbe& probe) {
  const std::optional<std::wstring> host = ProfileHost(ReadPrefsValue(settingsPath, L"last_Profile"));
  if (!host) {
    win::LogEvent(L"[probe] the last profile in " + settingsPath + L" names no update server");
    return std::wstring();
  }
  const std::wstring portText = ProfilePortText(ReadPrefsValue(settingsPath, L"updateport"));
  const std::optional<unsigned short> port = ParsePortNumber(portText);
  if (!port) {
    win::LogEvent(L"[probe] the update port \"" + portText + L"\" of " + *host + L" in " + settingsPath +
                  L" is not a port number");
    return std::wstring();
  }
  if (!probe.Connect(*host, *port, kProbeTimeoutMs)) {
    win::LogEvent(L"[probe] the profile's update server " + *host + L" port " + std::to_wstring(*port) +
                  L" was not reached: " + probe.LastFailure());
    return std::wstring();
  }
  return ProfileManifestUrl(*host, portText, UpdateSchemeOf(build::UpdateScheme()));
}

}  // namespace orv::client
