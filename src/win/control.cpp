#include "win/control.h"

#include <unordered_map>

namespace orv::win {
namespace {

// The controls of this UI thread by window; filled and emptied with the procedure in front.
std::unordered_map<HWND, Control*>& LiveControls() {
  thread_local std::unordered_map<HWND, Control*> controls;
  return controls;
}
}  // namespace

Control::~Control() {
  if (window_ != nullptr) {
    const HWND window = window_;
    Unsubclass(window);
    window_ = nullptr;
    ::DestroyWindow(window);
  }
}

bool Control::CreateControl(const wchar_t* className, DWORD exStyle, DWORD style, HWND parent, const Bounds& bounds,
                            std::wstring_view text) {
  const std::wstring title(text);
  const HWND window = ::CreateWindowExW(exStyle, className, title.c_str(), style | WS_CHILD, bounds.x, bounds.y,
                                        bounds.width, bounds.height, parent, nullptr, ::GetModuleHandleW(nullptr),
                                        nullptr);
  if (window == nullptr) return false;
  window_ = window;
  LiveControls()[window] = this;
  // The object is found through the thread's own map: a window property
  // lookup per message would cost a trip to the window server under Wine.
  originalProcedure_ = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Control::WindowProcedure)));
  return true;
}

const wchar_t* Control::RegisterOwnClass(const wchar_t* className, HCURSOR cursor) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (!::GetClassInfoExW(instance, className, &existing)) {
    WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &::DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hCursor = cursor != nullptr ? cursor : ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = className;
    ::RegisterClassExW(&windowClass);
  }
  return className;
}

void Control::SetBounds(const Bounds& bounds) {
  ::SetWindowPos(window_, nullptr, bounds.x, bounds.y, bounds.width, bounds.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

Bounds Control::GetBounds() const {
  RECT rect{};
  ::GetWindowRect(window_, &rect);
  ::MapWindowPoints(nullptr, ::GetParent(window_), reinterpret_cast<POINT*>(&rect), 2);
  return Bounds{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

void Control::SetText(std::wstring_view text) {
  const std::wstring copy(text);
  ::SetWindowTextW(window_, copy.c_str());
}

std::wstring Control::Text() const {
  const int length = ::GetWindowTextLengthW(window_);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(window_, text.data(), length + 1);
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

void Control::SetEnabled(bool enabled) { ::EnableWindow(window_, enabled ? TRUE : FALSE); }

bool Control::Enabled() const { return ::IsWindowEnabled(window_) != FALSE; }

void Control::SetFont(HFONT font) { ::SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }

Control* Control::FromHandle(HWND window) {
  const auto found = LiveControls().find(window);
  return found == LiveControls().end() ? nullptr : found->second;
}

bool Control::ReflectToChild(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  HWND child = nullptr;
  switch (message) {
    case WM_COMMAND:
      child = reinterpret_cast<HWND>(lParam);
      break;
    case WM_DRAWITEM:
      child = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem;
      break;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      child = reinterpret_cast<HWND>(lParam);
      break;
    default:
      return false;
  }
  Control* control = FromHandle(child);
  return control != nullptr && control->HandleReflected(message, wParam, lParam, result);
}

LRESULT Control::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefaultHandling(message, wParam, lParam);
}

bool Control::HandleReflected(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

LRESULT Control::DefaultHandling(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::CallWindowProcW(originalProcedure_, window_, message, wParam, lParam);
}

void Control::Unsubclass(HWND window) {
  if (originalProcedure_ != nullptr) {
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(originalProcedure_));
  }
  LiveControls().erase(window);
}

LRESULT CALLBACK Control::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Control* self = FromHandle(window);
  if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  const WNDPROC original = self->originalProcedure_;
  if (message == WM_NCDESTROY) {
    self->Unsubclass(window);
    self->window_ = nullptr;
    return ::CallWindowProcW(original, window, message, wParam, lParam);
  }
  // Containers hand their children's notifications back to the children.
  LRESULT reflected = 0;
  if (Control::ReflectToChild(message, wParam, lParam, reflected)) return reflected;
  return self->HandleMessage(message, wParam, lParam);
}

}  // namespace orv::win
