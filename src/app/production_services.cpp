#include "app/production_services.h"

#include <memory>

#include "client/update_source.h"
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
  return services;
}

}  // namespace orv::app
