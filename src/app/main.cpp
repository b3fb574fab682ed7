// Program entry: one updater per desktop logon, the update window as the main
// window, and the message loop until it closes. Where the installation cannot
// be written, an elevated second instance does the update while this one waits.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "app/application.h"
#include "app/elevation.h"
#include "app/production_services.h"
#include "app/single_instance.h"
#include "app/update_window.h"
#include "resource_ids.h"
#include "win/dll_search.h"
#include "win/file_operations.h"
#include "win/message_loop.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int) {
  orv::win::LoadLibrariesFromSystemFolderOnly();
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);

  // The elevated child's parent holds the guard while it waits, and keeps any
  // other updater out; the child holds it as well, should the parent go first.
  const bool elevatedChild = orv::app::HasElevatedChildArgument(arguments != nullptr ? arguments : L"");
  const orv::app::SingleInstanceGuard guard(orv::app::LoadMutexName(instance, IDS_MUTEX_NAME));
  if (guard.AnotherInstanceRuns() && !elevatedChild) return 0;

  const orv::app::StartUpPlan plan =
      orv::app::PrepareStart(orv::app::DesktopElevationServices(), orv::win::ExecutableFolder(), elevatedChild);
  if (!plan.showWindow) return 0;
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
