// Base of the child controls: a real child window (system or own class) whose
// messages reach the C++ object through a window procedure put in front of
// its class's own. UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace orv::win {

struct Bounds {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class Control {
 public:
  Control() = default;
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  HWND Handle() const { return window_; }

  void SetBounds(const Bounds& bounds);
  // Position relative to the parent's client area.
  Bounds GetBounds() const;

  void SetText(std::wstring_view text);
  std::wstring Text() const;

  void SetEnabled(bool enabled);
  bool Enabled() const;

  void SetFont(HFONT font);

  // The object behind a child window, when it is one of ours.
  static Control* FromHandle(HWND window);

  // Notifications that Windows sends to a parent about its child (WM_COMMAND,
  // WM_DRAWITEM, WM_CTLCOLOR*) handed to the child's object. A container calls
  // this from its own window procedure.
  static bool ReflectToChild(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

 protected:
  // Creates the window and puts its own procedure in front of the class's.
  bool CreateControl(const wchar_t* className, DWORD exStyle, DWORD style, HWND parent, const Bounds& bounds,
                     std::wstring_view text = {});

  // Messages of the control itself; the default passes them on.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool HandleReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  LRESULT DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam);

  // Classes of our own controls use DefWindowProcW and do all their work in HandleMessage.
  static const wchar_t* RegisterOwnClass(const wchar_t* className, HCURSOR cursor = nullptr);

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Gives the window its own procedure back and forgets it.
  void Unsubclass(HWND window);
  HWND window_ = nullptr;
  WNDPROC originalProcedure_ = nullptr;
};

}  // namespace orv::win
