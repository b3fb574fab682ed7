// A text label on a STATIC window (its text is the window text), painted by us:
// on a solid colour, or transparent over whatever the background painter draws.
#pragma once

#include <functional>

#include "win/control.h"
#include "win/widgets/paced_repaint.h"

namespace orv::win {

class Label : public Control {
 public:
  // Draws what lies under the label; the area is in the label's coordinates.
  using BackgroundPainter = std::function<void(HWND label, HDC dc, const RECT& area)>;

  bool Create(HWND parent, const Bounds& bounds, std::wstring_view text, HFONT font, COLORREF textColour,
              COLORREF backColour);
  void SetTransparent(BackgroundPainter painter) { background_ = std::move(painter); }
  // Labels that size themselves to their text keep their left and top edge.
  void SetAutoSize(bool autoSize);
  // The text is there at once; the label shows it within a frame's time.
  void SetCaption(std::wstring_view text);
  void SetBackColour(COLORREF colour) { backColour_ = colour; }
  // Any mouse button counts as a press; the position is in the label.
  void OnMouseDown(std::function<void(int x, int y)> handler) { mouseDown_ = std::move(handler); }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void FitToText();
  void Paint(HDC dc, const RECT& client);
  HFONT font_ = nullptr;
  COLORREF textColour_ = RGB(0, 0, 0);
  COLORREF backColour_ = RGB(255, 255, 255);
  bool autoSize_ = false;
  BackgroundPainter background_;
  std::function<void(int x, int y)> mouseDown_;
  PacedRepaint repaint_;
};

}  // namespace orv::win
