/*
 * Keeps a stored title and the window showing it in step: both setters push the text, so title and
 * window may come in either order.
 */
#include "app/application.h"

namespace orv::app {

Application& Application::Instance() {
  static Application application;
  return application;
}

void Application::SetTitle(std::wstring_view title) {
  title_ = title;
  if (mainWindow_ != nullptr) ::SetWindowTextW(mainWindow_, title_.c_str());
}

void Application::SetMainWindow(HWND window) {
  mainWindow_ = window;
  if (mainWindow_ != nullptr) ::SetWindowTextW(mainWindow_, title_.c_str());
}

}  // namespace orv::app
