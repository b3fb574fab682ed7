// The application object: its title is the text the task bar shows for the
// updater, carried by the main window as its window text. UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace orv::app {

inline constexpr wchar_t kApplicationTitle[] = L"沃柯Orv升级";

class Application {
 public:
  static Application& Instance();

  const std::wstring& Title() const { return title_; }
  void SetTitle(std::wstring_view title);

  // The window that shows the title; null when there is none.
  void SetMainWindow(HWND window);

 private:
  std::wstring title_ = kApplicationTitle;
  HWND mainWindow_ = nullptr;
};

}  // namespace orv::app
