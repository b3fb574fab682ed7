/*
 * Paints a window in one solid colour: Create stores the colour before the window exists, since it
 * is created visible, and SetColour replaces it and asks for a repaint.
 */
#include "win/widgets/panel.h"

#include "win/gdi.h"

namespace orv::win {

bool Panel::Create(HWND parent, const Bounds& bounds, COLORREF colour) {
  colour_ = colour;
  return CreateControl(RegisterOwnClass(L"OrvPanel"), WS_EX_CONTROLPARENT, WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                       parent, bounds);
}

void Panel::SetColour(COLORREF colour) {
  colour_ = colour;
  ::InvalidateRect(Handle(), nullptr, TRUE);
}

LRESULT Panel::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      // Reporting the background as erased leaves the filling to WM_PAINT alone.
      return 1;
    case WM_PAINT: {
      PaintScope paint(Handle());
      FillSolid(paint.Dc(), paint.Area(), colour_);
      return 0;
    }
    default:
      return DefaultHandling(message, wParam, lParam);
  }
}

}  // namespace orv::win
