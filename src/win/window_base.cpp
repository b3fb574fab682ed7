/*
 * Ties a window and a C++ object together in both directions. CreateWindowOf passes the object
 * along, StaticProcedure links the two at WM_NCCREATE, and later messages go to the virtual
 * HandleMessage. Whichever side ends first cuts the link, so the other is not reached through a
 * stale pointer.
 */
#include "win/window_base.h"

namespace orv::win {

POINT CentredInWorkArea(int width, int height) {
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // A width of 800 in a work area from 0 to 1920 gives x = 560; a window 200 wider than the area
  // starts 100 to the left of it.
  return POINT{work.left + (work.right - work.left - width) / 2, work.top + (work.bottom - work.top - height) / 2};
}

WindowBase::~WindowBase() {
  if (window_ != nullptr) {
    // The object goes first: unbind so no message reaches it, then destroy.
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
}

void WindowBase::RegisterWindowClass(const wchar_t* className, HBRUSH background, HCURSOR cursor) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // A name already registered keeps the background and cursor of its first registration; the
  // arguments of later calls have no effect.
  if (::GetClassInfoExW(instance, className, &existing)) return;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = &WindowBase::StaticProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = cursor != nullptr ? cursor : ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = background;
  windowClass.lpszClassName = className;
  ::RegisterClassExW(&windowClass);
}

bool WindowBase::CreateWindowOf(const wchar_t* className, DWORD exStyle, DWORD style, const wchar_t* title, int x,
                                int y, int width, int height, HWND parent, UINT_PTR id) {
  const HWND created = ::CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent,
                                         reinterpret_cast<HMENU>(id), ::GetModuleHandleW(nullptr), this);
  // The handle is not stored here: StaticProcedure has already set window_ during the call.
  return created != nullptr;
}

LRESULT WindowBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT CALLBACK WindowBase::StaticProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowBase* self = nullptr;
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    self = static_cast<WindowBase*>(create->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<WindowBase*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE, when no object is bound
  // yet.
  if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    // Keeps the destructor from destroying a window that is already gone. HandleMessage does not
    // get WM_NCDESTROY.
    self->window_ = nullptr;
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  return self->HandleMessage(message, wParam, lParam);
}

}  // namespace orv::win
