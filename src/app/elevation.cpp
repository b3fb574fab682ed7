/*
 * Decides, before the window exists, whether this process updates by itself or hands over to an
 * elevated copy of itself. PrepareStart turns folder probes into a route, and the outcome of a
 * relaunch into a StartUpPlan, which ShowStartUpNotes reads once there is a window. In the
 * elevated child, ClientStartRequest stands in for starting the client: it records the wish and
 * closes the window, and the exit code carries the answer back to the waiting parent.
 */
#include "app/elevation.h"

#include <array>

#include "app/update_window.h"
#include "job/install_recovery.h"
#include "win/diagnostic_log.h"
#include "win/system_error.h"

namespace orv::app {
namespace {

// Only ERROR_ACCESS_DENIED counts as a lack of rights; another error, such as a full disk, becomes
// kOtherFailure.
FolderAccess AccessOf(unsigned long error) {
  if (error == 0) return FolderAccess::kWritable;
  return error == ERROR_ACCESS_DENIED ? FolderAccess::kAccessDenied : FolderAccess::kOtherFailure;
}

// An unset probe service counts as writable and logs nothing, so it gives no ground for elevation.
FolderAccess Probe(const ElevationServices& services, const std::wstring& folder) {
  if (!services.probeFolder) return FolderAccess::kWritable;
  const unsigned long error = services.probeFolder(folder);
  const FolderAccess access = AccessOf(error);
  switch (access) {
    case FolderAccess::kWritable:
      win::LogEvent(L"[elevation] " + folder + L" can be written");
      break;
    case FolderAccess::kAccessDenied:
      win::LogEvent(L"[elevation] " + folder + L" cannot be written by this user: " + win::DescribeSystemError(error));
      break;
    case FolderAccess::kOtherFailure:
      win::LogEvent(L"[elevation] " + folder + L" could not be probed (" + win::DescribeSystemError(error) +
                    L"); no reason to ask for administrator rights");
      break;
  }
  return access;
}

void LogOutcome(const RelaunchOutcome& outcome) {
  switch (outcome.result) {
    case RelaunchResult::kEnded:
      win::LogEvent(L"[elevation] the elevated updater ended with exit code " + std::to_wstring(outcome.exitCode));
      break;
    case RelaunchResult::kRefused:
      win::LogEvent(L"[elevation] administrator rights were not granted (" + win::DescribeSystemError(outcome.error) +
                    L"); this updater runs without them");
      break;
    case RelaunchResult::kNotStarted:
      win::LogEvent(L"[elevation] the elevated updater could not be started (" +
                    win::DescribeSystemError(outcome.error) + L"); this updater runs without administrator rights");
      break;
    case RelaunchResult::kNotWaited:
      win::LogEvent(L"[elevation] the elevated updater was started but cannot be waited for; this one ends");
      break;
  }
}

}  // namespace

std::wstring ClientProgramOf(const std::wstring& appDir) { return appDir + L"../Orv.exe"; }

StartUpPlan PrepareStart(const ElevationServices& services, const std::wstring& appDir, bool elevatedChild) {
  win::SetDiagnosticLog(appDir + L"Orv_Update.log");
  StartUpPlan plan;
  const bool elevated = services.runsElevated && services.runsElevated();
  if (elevatedChild) {
    win::LogEvent(std::wstring(L"[elevation] started as the elevated updater") +
                  (elevated ? L"" : L", without administrator rights") + L"; the client is started by the first one");
    // Returning before the probes keeps the child from starting yet another child, even when it
    // runs without administrator rights; the default plan shows its window.
    return plan;
  }
  // An elevated instance writes wherever it must; no probe needed.
  if (elevated) return plan;
  // Both folders are probed even if the first refuses access, so the log tells the state of each.
  const std::array<FolderAccess, 2> folders = {Probe(services, job::InstallationFolderOf(appDir)),
                                               Probe(services, appDir)};
  if (ChooseStartUpRoute(folders, elevated, elevatedChild) != StartUpRoute::kRelaunchElevated) return plan;

  win::LogEvent(L"[elevation] starting this updater again with administrator rights and waiting for it");
  // The child moves the log aside when it is full; this instance holds it open no longer.
  win::CloseDiagnosticLog();
  // Blocks until the child has ended. With no service set, a default outcome goes through the same
  // logging and choice below.
  const RelaunchOutcome outcome = services.relaunchElevated ? services.relaunchElevated(std::wstring(kElevatedChildArgument))
                                                            : RelaunchOutcome{};
  LogOutcome(outcome);
  const AfterRelaunch after = ChooseAfterRelaunch(outcome);
  // The client is started from this process, after the child's end, so it gets this user's rights
  // and not the child's.
  if (after.startClient && services.startClient) {
    const std::wstring client = ClientProgramOf(appDir);
    win::LogEvent(L"[client] the elevated updater asked for the client: starting " + client +
                  L" again without administrator rights");
    services.startClient(client);
  }
  plan.showWindow = after.showWindow;
  plan.elevationRefused = after.sayRefused;
  return plan;
}

void ShowStartUpNotes(UpdateWindow& window, const StartUpPlan& plan) {
  if (plan.elevationRefused) window.AddStatusLine(window.Messages.Pslelevationrefused);
}

// The callback holds its own reference to the shared state, so it stays valid even if the request
// object is destroyed first. It ignores the path, since the parent works out the client's path
// itself.
std::function<void(const std::wstring& path)> ClientStartRequest::Recorder() const {
  return [state = state_](const std::wstring&) {
    // Set before the close is posted, so that an exit code read after the window has closed
    // already includes the request.
    state->asked = true;
    win::LogEvent(L"[client] left to the first, unelevated updater, which starts it once this one has ended");
    // The job has nothing left to do; the parent waits for this process to end.
    if (const HWND window = state->window) ::PostMessageW(window, WM_CLOSE, 0, 0);
  };
}

}  // namespace orv::app
