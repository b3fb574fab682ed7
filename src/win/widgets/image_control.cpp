/*
 * Passes a window's painting and mouse input on to functions its owner supplies, and picks the
 * cursor shown over it.
 */
#include "win/widgets/image_control.h"

#include <windowsx.h>

#include "win/gdi.h"

namespace orv::win {

bool ImageControl::Create(HWND parent, const Bounds& bounds, Painter painter) {
  // Stored before the window exists, so a paint during creation already finds it.
  painter_ = std::move(painter);
  return CreateControl(RegisterOwnClass(L"OrvImage"), 0, WS_VISIBLE | WS_CLIPSIBLINGS, parent, bounds);
}

void ImageControl::PaintInto(HDC dc, const RECT& area) const {
  if (painter_) painter_(dc, area);
}

LRESULT ImageControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      // Claims the erase as done, so the background is not cleared before WM_PAINT and does not
      // flicker.
      return 1;
    case WM_PAINT:
      PaintClientBuffered(Handle(), [this](HDC dc, const RECT& client) { PaintInto(dc, client); });
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // These macros keep the sign: a position left of or above the client area, possible under
      // mouse capture, stays negative.
      if (mouseDown_) mouseDown_(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MOUSEMOVE:
      if (mouseMove_) mouseMove_(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(cursor_ != nullptr ? cursor_ : ::LoadCursorW(nullptr, IDC_ARROW));
        // TRUE ends the cursor search; default handling would put the class cursor back.
        return TRUE;
      }
      return DefaultHandling(message, wParam, lParam);
    default:
      return DefaultHandling(message, wParam, lParam);
  }
}

}  // namespace orv::win
