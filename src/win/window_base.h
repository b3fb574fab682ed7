// Binds a C++ object to a window: the object arrives with WM_NCCREATE, is kept
// in GWLP_USERDATA and gets every message through HandleMessage; the binding is
// dropped on WM_NCDESTROY. UI thread only.
#pragma once

#include <windows.h>

namespace orv::win {

// Where a top-level window of this size stands centred in the work area of
// the primary monitor: its top-left corner.
POINT CentredInWorkArea(int width, int height);

class WindowBase {
 public:
  WindowBase() = default;
  virtual ~WindowBase();
  WindowBase(const WindowBase&) = delete;
  WindowBase& operator=(const WindowBase&) = delete;

  HWND Handle() const { return window_; }

 protected:
  // Registers the class on first use (one per process and name).
  static void RegisterWindowClass(const wchar_t* className, HBRUSH background, HCURSOR cursor);

  bool CreateWindowOf(const wchar_t* className, DWORD exStyle, DWORD style, const wchar_t* title, int x, int y,
                      int width, int height, HWND parent, UINT_PTR id);

  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK StaticProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
};

}  // namespace orv::win
