/*
 * Decides, before the updater shows its window, whether this process goes on itself or hands the
 * work to an elevated child. PrepareStart probes the installation folder and, when access is
 * denied, judges the updater's own files before it asks for administrator rights. It then waits
 * for the child and turns the outcome into a StartUpPlan, whose refusal notes ShowStartUpNotes
 * later puts in the window. In an elevated child, the recorder from ClientStartRequest notes the
 * wish to start the client and closes the window, so that the waiting unelevated instance can do
 * the starting.
 */
#include "app/elevation.h"

#include <vector>

#include "app/elevation_handshake.h"
#include "app/update_window.h"
#include "job/install/install_recovery.h"
#include "win/diagnostic_log.h"
#include "win/handle.h"
#include "win/system_error.h"
#include "win/write_access.h"

namespace orv::app {
namespace {

// Only ERROR_ACCESS_DENIED counts as a lack of rights. Error 5 gives kAccessDenied, while error 3,
// a path not found, gives kOtherFailure, which administrator rights would not cure.
FolderAccess AccessOf(unsigned long error) {
  if (error == 0) return FolderAccess::kWritable;
  return error == ERROR_ACCESS_DENIED ? FolderAccess::kAccessDenied : FolderAccess::kOtherFailure;
}

FolderAccess Probe(const ElevationServices& services, const std::wstring& folder) {
  // Without a probe service the folder counts as writable, and nothing is logged.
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

// The names of the files in `folder` (with its trailing backslash); none when it cannot be listed.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const win::FindHandle search(::FindFirstFileW((folder + L"*").c_str(), &found));
  if (!search) return names;
  do {
    // Skipping directories also drops the "." and ".." entries that the search returns.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
  } while (::FindNextFileW(search.Get(), &found));
  return names;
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

// Relies on the trailing backslash of appDir: "C:\A\Orv_Update\" gives
// "C:\A\Orv_Update\../Orv.exe", which Windows resolves to "C:\A\Orv.exe".
std::wstring ClientProgramOf(const std::wstring& appDir) { return appDir + L"../Orv.exe"; }

// Judges the parts in order and returns at the first one that is writable, unreadable or missing
// without leave, so the finding names that part alone. The last return is reached only when no
// part stopped the loop.
UpdaterCheck CheckUpdaterFiles(const std::wstring& appDir, const std::wstring& executable, const PathJudge& judge) {
  // The folder itself is judged by its name without the trailing backslash. The size test keeps an
  // empty appDir from underflowing the length.
  const std::wstring folder = appDir.size() > 1 ? appDir.substr(0, appDir.size() - 1) : appDir;
  const std::wstring languages = appDir + L"language";
  struct Part {
    std::wstring path;
    bool mayBeMissing;
  };
  // The folder first: whoever may add or remove files there may replace the rest.
  std::vector<Part> parts = {{folder, false}, {executable, false}, {languages, true}};
  // A listed file may be gone by the time it is judged, so these may be missing too. An absent
  // language folder adds no entries here.
  for (const std::wstring& file : FilesIn(languages + L"\\")) parts.push_back({languages + L"\\" + file, true});
  parts.push_back({appDir + L"Orv_Update.journal", true});
  for (const Part& part : parts) {
    const win::WriteAccessFinding finding = judge(part.path);
    switch (finding.access) {
      case win::WriteAccess::kNotWritable:
        // This continues the loop over the parts, not the switch.
        continue;
      case win::WriteAccess::kMissing:
        if (part.mayBeMissing) continue;  // made in a folder only administrators can change
        return {UpdaterSafety::kUnknown, part.path + L" is not there"};
      case win::WriteAccess::kWritable:
        return {UpdaterSafety::kWritableByUser,
                part.path + L" can be changed by others than the administrators (" + finding.reason + L")"};
      case win::WriteAccess::kUnknown:
        return {UpdaterSafety::kUnknown, L"the security of " + part.path + L" cannot be read (" +
                                             win::DescribeSystemError(finding.error) + L")"};
    }
  }
  return {UpdaterSafety::kNotWritableByUser, L"only the administrators can change the updater's folder, "
                                             L"its executable, its language files and its journal"};
}

// Returns only after the elevated child has ended, if one was started and could be waited for. The
// log is set first because each later step writes to it.
StartUpPlan PrepareStart(const ElevationServices& services, const std::wstring& appDir, const StartRole& role) {
  win::SetDiagnosticLog(appDir + L"Orv_Update.log");
  StartUpPlan plan;
  const bool elevated = services.runsElevated && services.runsElevated();
  const auto checkUpdater = [&] {
    return services.checkUpdater ? services.checkUpdater(appDir) : UpdaterCheck{};
  };
  // The role is tested before the elevation: an elevated child would otherwise take the shorter
  // branch below and skip the check of the updater's files.
  if (role.elevatedChild) {
    win::LogEvent(std::wstring(L"[elevation] started as the elevated updater") +
                  (elevated ? L"" : L", without administrator rights") + L"; the client is started by the first one");
    // Checked again here: the files may have changed since the first instance looked.
    const UpdaterCheck check = checkUpdater();
    // An unknown result stops the child just as a writable file does. The plan then shows no
    // window and carries the exit code that tells this ending from others.
    if (check.safety != UpdaterSafety::kNotWritableByUser) {
      win::LogEvent(L"[elevation] " + check.finding + L": this elevated updater does nothing");
      plan.showWindow = false;
      plan.exitCode = kChildExitNotSafe;
      return plan;
    }
    win::LogEvent(L"[elevation] " + check.finding);
    plan.refuseReparsePoints = true;
    return plan;
  }
  // An elevated instance writes wherever it must; no probe needed. It still
  // follows no junction a user may have planted.
  if (elevated) {
    plan.refuseReparsePoints = true;
    return plan;
  }
  const FolderAccess installation = Probe(services, job::InstallationFolderOf(appDir));
  UpdaterCheck check;
  // The files are judged only when access was denied, the one case that can call for elevation.
  // Otherwise the route is chosen with the default UpdaterCheck.
  if (installation == FolderAccess::kAccessDenied) check = checkUpdater();
  const StartUpRoute route = ChooseStartUpRoute(installation, check.safety, elevated, false);
  if (route == StartUpRoute::kRunHereNotSafeToElevate) {
    win::LogEvent(L"[elevation] " + check.finding + L": administrator rights are not asked for, since this user "
                  L"could change what would run with them");
    plan.elevationNotSafe = true;
    return plan;
  }
  // On any other route the default plan stands, and this instance carries on without a child.
  if (route != StartUpRoute::kRelaunchElevated) return plan;
  win::LogEvent(L"[elevation] " + check.finding);

  // The child looks for this event under this process's id and the token.
  const ChildInvitation invitation;
  if (!invitation.Valid()) {
    win::LogEvent(L"[elevation] no token for the elevated updater could be made (" +
                  win::DescribeSystemError(::GetLastError()) + L"); this updater runs without administrator rights");
    return plan;
  }
  win::LogEvent(L"[elevation] starting this updater again with administrator rights and waiting for it");
  // The child moves the log aside when it is full; this instance holds it open no longer.
  win::CloseDiagnosticLog();
  // The invitation is a local of this function and so outlives this call, which it must, since the
  // child looks for its event while it runs. Without a relaunch service a default RelaunchOutcome
  // goes through the same steps below.
  const RelaunchOutcome outcome = services.relaunchElevated
                                      ? services.relaunchElevated(ElevatedChildArguments(invitation.Token()))
                                      : RelaunchOutcome{};
  LogOutcome(outcome);
  const AfterRelaunch after = ChooseAfterRelaunch(outcome);
  // Started from here, the client gets this process's unelevated rights, where a start from the
  // child would pass on administrator rights. It comes after the wait, so the child is no longer
  // at work on the installed files.
  if (after.startClient && services.startClient) {
    const std::wstring client = ClientProgramOf(appDir);
    win::LogEvent(L"[client] the elevated updater asked for the client: starting " + client +
                  L" again without administrator rights");
    services.startClient(client);
  }
  plan.showWindow = after.showWindow;
  plan.elevationRefused = after.sayRefused;
  plan.elevationNotSafe = after.sayNotSafe;
  return plan;
}

// The two notes are independent, and a plan with neither flag adds no line.
void ShowStartUpNotes(UpdateWindow& window, const StartUpPlan& plan) {
  if (plan.elevationRefused) window.AddStatusLine(window.Messages.Pslelevationrefused);
  if (plan.elevationNotSafe) window.AddStatusLine(window.Messages.Pslelevationunsafe);
}

// The callable holds its own copy of state_ and not the request object, and it ignores the path it
// is given, because the first instance works out the client's path itself with ClientProgramOf.
std::function<void(const std::wstring& path)> ClientStartRequest::Recorder() const {
  return [state = state_](const std::wstring&) {
    state->asked = true;
    win::LogEvent(L"[client] left to the first, unelevated updater, which starts it once this one has ended");
    // The job has nothing left to do; the parent waits for this process to end.
    if (const HWND window = state->window) ::PostMessageW(window, WM_CLOSE, 0, 0);
  };
}

}  // namespace orv::app
