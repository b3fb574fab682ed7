// Program entry: one updater per machine, the update window as the main
// window, and the message loop until it closes. Where the installation cannot
// be written, an elevated second instance does the update while this one waits.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <optional>
#include <string>

#include "app/application.h"
#include "app/elevation.h"
#include "app/elevation_handshake.h"
#include "app/elevation_rules.h"
#include "app/held_guard_notice.h"
#include "app/production_services.h"
#include "app/self_update_finisher.h"
#include "app/single_instance.h"
#include "app/update_window.h"
#include "job/install/install_recovery.h"
#include "job/self_update_finish.h"
#include "resource_ids.h"
#include "win/diagnostic_log.h"
#include "win/dll_search.h"
#include "win/file_operations.h"
#include "win/message_loop.h"
#include "win/reparse_check.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int) {
  orv::win::LoadLibrariesFromSystemFolderOnly();
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);

  // The elevated child's parent holds the guard while it waits, and keeps any
  // other updater out; the child holds it as well, should the parent go first.
  // Only a child the first instance started and waits for is one: the same
  // argument typed by hand makes just another second instance.
  const std::wstring appDir = orv::win::ExecutableFolder();
  // A copy of the updater that puts its new executable in place once it has ended: no window, no guard of its own yet.
  if (const std::optional<std::uintptr_t> updater =
          orv::job::FinishSelfUpdateRequest(arguments != nullptr ? arguments : L"")) {
    return orv::app::RunSelfUpdateFinisher(orv::app::LoadMutexName(instance, IDS_MUTEX_NAME), *updater);
  }
  const std::optional<std::wstring> childToken =
      orv::app::ElevatedChildToken(arguments != nullptr ? arguments : L"");
  orv::app::ElevatedParent parent;
  if (childToken) parent = orv::app::VerifyElevatedParent(*childToken);
  const bool elevatedChild = parent.process.Valid();
  const orv::app::SingleInstanceGuard guard(orv::app::LoadMutexName(instance, IDS_MUTEX_NAME));
  if (childToken && !elevatedChild) {
    orv::win::SetDiagnosticLog(appDir + L"Orv_Update.log");
    orv::win::LogEvent(L"[elevation] started as the elevated updater, but " + parent.reason +
                       L": it runs as any other start");
    orv::win::CloseDiagnosticLog();
  }
  if (guard.AnotherInstanceRuns() && !elevatedChild) {
    orv::app::ReportHeldGuard(appDir, guard.HeldName());
    return 0;
  }

  const orv::app::StartUpPlan plan =
      orv::app::PrepareStart(orv::app::DesktopElevationServices(), appDir, {elevatedChild});
  if (!plan.showWindow) return static_cast<int>(plan.exitCode);
  // With administrator rights no file operation of an install follows a
  // junction or a link below the installation folder.
  if (plan.refuseReparsePoints) orv::win::RefuseReparsePointsBelow(orv::job::InstallationFolderOf(appDir));
  // The child leaves starting the client to its parent, which runs without elevation.
  const orv::app::ClientStartRequest clientRequest;

  orv::app::Application::Instance().SetTitle(orv::app::kApplicationTitle);
  orv::app::UpdateWindow window(orv::app::ProductionServices(
      elevatedChild ? clientRequest.Recorder() : std::function<void(const std::wstring&)>()));
  if (!window.Create()) return 0;
  clientRequest.SetWindow(window.Handle());
  window.SetEndsMessageLoop(true);
  orv::app::Application::Instance().SetMainWindow(window.Handle());
  orv::app::ShowStartUpNotes(window, plan);
  window.ShowCentred();

  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    orv::win::RouteQueuedMessage(window.Handle(), message);
  }
  orv::app::Application::Instance().SetMainWindow(nullptr);
  // A job that is still ending (a stopped transfer, the final question) is
  // joined before the process goes; the window never closed during an install.
  window.WaitForJobEnd(15000);
  return elevatedChild ? static_cast<int>(clientRequest.ExitCode()) : 0;
}
