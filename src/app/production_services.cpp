#include "app/production_services.h"

#include <memory>

#include "client/update_source.h"
#include "job/update_job.h"
#include "job/version_check.h"
#include "manifest/local_version_record.h"
#include "win/elevated_start.h"
#include "win/file_operations.h"
#include "win/folder_write_probe.h"
#include "win/taskbar_list.h"
#include "win/tcp_probe.h"
#include "win/diagnostic_log.h"
#include "win/user_interaction.h"

namespace orv::app {

UpdateWindowServices ProductionServices(std::function<void(const std::wstring& path)> startClient) {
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
  services.startJob = [startClient](const UpdateWindowLink& link, const JobRequest& request) {
    job::JobEnvironment environment = job::DesktopJobEnvironment(link.Share());
    // The elevated child's request goes to its parent, which says how it went.
    if (startClient) {
      environment.openProgram = [startClient](const std::wstring& path) {
        startClient(path);
        return std::wstring();
      };
    }
    return std::static_pointer_cast<win::WorkerThread>(win::WorkerThread::Start<job::UpdateJob>(
        std::move(environment), request.manifestUrl, request.prefetchedRelease, request.updateAll));
  };
  services.createTaskbarProgress = [](HWND window) -> std::unique_ptr<win::TaskbarProgress> {
    return std::make_unique<win::TaskbarList>(window);
  };
  return services;
}

ElevationServices DesktopElevationServices() {
  ElevationServices services;
  services.probeFolder = [](const std::wstring& folder) { return win::ProbeFolderWrite(folder); };
  services.checkUpdater = [](const std::wstring& appDir) {
    return CheckUpdaterFiles(appDir, win::ExecutablePath());
  };
  services.runsElevated = [] { return win::RunsElevated(); };
  services.relaunchElevated = [](const std::wstring& arguments) {
    const std::wstring folder = win::ExecutableFolder();
    const win::ElevatedRun run = win::StartElevatedAndWait(win::ExecutablePath(), arguments, folder);
    RelaunchOutcome outcome;
    outcome.error = run.error;
    outcome.exitCode = run.exitCode;
    if (run.waited) {
      outcome.result = RelaunchResult::kEnded;
    } else if (run.started) {
      outcome.result = RelaunchResult::kNotWaited;
    } else {
      outcome.result = run.error == ERROR_CANCELLED ? RelaunchResult::kRefused : RelaunchResult::kNotStarted;
    }
    return outcome;
  };
  services.startClient = [](const std::wstring& path) {
    if (const std::wstring error = win::OpenWithShell(path); !error.empty()) {
      win::LogEvent(L"[client] " + path + L" could not be started: " + error);
    }
  };
  return services;
}

}  // namespace orv::app
