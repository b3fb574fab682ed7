#include "app/production_services.h"

#include <memory>

#include "client/update_source.h"
#include "job/update_job.h"
#include "job/version_check.h"
#include "manifest/local_version_record.h"
#include "win/taskbar_list.h"
#include "win/tcp_probe.h"

namespace orv::app {

UpdateWindowServices ProductionServices() {
  // One probe connection, shared by the start-up check and the start clicks.
  auto probe = std::make_shared<win::TcpProbe>();
  UpdateWindowServices services;
  services.resolveManifestUrl = [probe](UpdateWindow& window) {
    return client::ResolveManifestUrl(window.AppDir, *probe);
  };
  services.disconnectProbe = [probe] { probe->Disconnect(); };
  services.readLocalMainVersion = [](const std::wstring& appDir) { return manifest::ReadLocalMainVersion(appDir); };
  services.startVersionCheck = [probe](const UpdateWindowLink& link) {
    const std::wstring appDir = link.AppDir();
    return std::static_pointer_cast<win::WorkerThread>(win::WorkerThread::Start<job::VersionCheck>(
        link.Share(), [probe, appDir] { return client::ResolveManifestUrl(appDir, *probe); }));
  };
  services.startJob = [](const UpdateWindowLink& link, const JobRequest& request) {
    return std::static_pointer_cast<win::WorkerThread>(win::WorkerThread::Start<job::UpdateJob>(
        job::DesktopJobEnvironment(link.Share()), request.manifestUrl, request.prefetchedRelease, request.updateAll));
  };
  services.createTaskbarProgress = [](HWND window) -> std::unique_ptr<win::TaskbarProgress> {
    return std::make_unique<win::TaskbarList>(window);
  };
  return services;
}

}  // namespace orv::app
