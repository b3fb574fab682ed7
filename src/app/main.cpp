// Program entry: one updater per desktop logon, the update window as the main
// window, and the message loop until it closes.
#include <windows.h>
#include <commctrl.h>

#include "app/application.h"
#include "app/production_services.h"
#include "app/single_instance.h"
#include "app/update_window.h"
#include "win/message_loop.h"
#include "resource_ids.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);

  const orv::app::SingleInstanceGuard guard(orv::app::LoadMutexName(instance, IDS_MUTEX_NAME));
  if (guard.AnotherInstanceRuns()) return 0;

  orv::app::Application::Instance().SetTitle(orv::app::kApplicationTitle);
  orv::app::UpdateWindow window(orv::app::ProductionServices());
  if (!window.Create()) return 0;
  window.SetEndsMessageLoop(true);
  orv::app::Application::Instance().SetMainWindow(window.Handle());
  window.ShowCentred();

  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    orv::win::RouteQueuedMessage(window.Handle(), message);
  }
  orv::app::Application::Instance().SetMainWindow(nullptr);
  // A job that is still ending (a stopped transfer, the final question) is
  // joined before the process goes; the window never closed during an install.
  window.WaitForJobEnd(15000);
  return 0;
}
