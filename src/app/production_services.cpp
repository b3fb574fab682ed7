#include "app/production_services.h"

#include <memory>

#include "client/update_source.h"
#include "manifest/local_version_record.h"
#include "win/tcp_probe.h"

namespace orv::app {

UpdateWindowServices ProductionServices() {
  // One probe connection, shared by the start-up check and the start clicks.
  auto probe = std::make_shared<win::TcpProbe>();
  UpdateWindowServices services;
  services.resolveManifestUrl = [probe](TFrmzelkaupdate& window) {
    return client::ResolveManifestUrl(window.AppDir, *probe);
  };
  services.disconnectProbe = [probe] { probe->Disconnect(); };
  services.readLocalMainVersion = [](const std::wstring& appDir) { return manifest::ReadLocalMainVersion(appDir); };
  return services;
}

}  // namespace orv::app
