// Guards for device contexts and selected GDI objects.
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

#include "win/handle.h"

namespace orv::win {

// Selects an object into a DC and puts the previous one back on destruction.
class SelectGuard {
 public:
  SelectGuard(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
  ~SelectGuard() {
    if (previous_ != nullptr && previous_ != HGDI_ERROR) ::SelectObject(dc_, previous_);
  }
  SelectGuard(const SelectGuard&) = delete;
  SelectGuard& operator=(const SelectGuard&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// BeginPaint / EndPaint.
class PaintScope {
 public:
  explicit PaintScope(HWND window) : window_(window) { dc_ = ::BeginPaint(window, &paint_); }
  ~PaintScope() { ::EndPaint(window_, &paint_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;

  HDC Dc() const { return dc_; }
  const RECT& Area() const { return paint_.rcPaint; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_ = nullptr;
};

// GetDC / ReleaseDC.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(::GetDC(window)) {}
  ~WindowDc() {
    if (dc_ != nullptr) ::ReleaseDC(window_, dc_);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC Get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// Draws off screen and copies the result in one step, so controls do not flicker.
class BufferedPaint {
 public:
  BufferedPaint(HDC target, const RECT& area);
  ~BufferedPaint();
  BufferedPaint(const BufferedPaint&) = delete;
  BufferedPaint& operator=(const BufferedPaint&) = delete;
  HDC Dc() const { return memory_.Get(); }

 private:
  HDC target_;
  RECT area_;
  MemoryDc memory_;
  BitmapHandle bitmap_;
  HGDIOBJ previous_ = nullptr;
};

// Answers WM_PAINT by drawing the whole client area off screen with `paint`.
void PaintClientBuffered(HWND window, const std::function<void(HDC dc, const RECT& client)>& paint);

FontHandle CreateUiFont(std::wstring_view face, int height, bool bold, BYTE charset = DEFAULT_CHARSET);
void FillSolid(HDC dc, const RECT& area, COLORREF colour);
// A vertical gradient from `top` to `bottom`, one line at a time.
void FillVerticalGradient(HDC dc, const RECT& area, COLORREF top, COLORREF bottom);

}  // namespace orv::win
