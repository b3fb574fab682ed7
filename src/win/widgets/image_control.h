// A picture drawn by a painter function, with press and move events that carry
// the pointer position in the image's own coordinates.
#pragma once

#include <functional>

#include "win/control.h"

namespace orv::win {

class ImageControl : public Control {
 public:
  using Painter = std::function<void(HDC dc, const RECT& area)>;
  using MouseHandler = std::function<void(int x, int y)>;

  bool Create(HWND parent, const Bounds& bounds, Painter painter);

  // Any mouse button counts as a press.
  void OnMouseDown(MouseHandler handler) { mouseDown_ = std::move(handler); }
  void OnMouseMove(MouseHandler handler) { mouseMove_ = std::move(handler); }

  // The cursor shown while the pointer is over the image; null means the arrow.
  void SetCursor(HCURSOR cursor) { cursor_ = cursor; }
  HCURSOR Cursor() const { return cursor_; }

  // Paints the picture into another DC, for controls that lie over the image.
  void PaintInto(HDC dc, const RECT& area) const;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  Painter painter_;
  MouseHandler mouseDown_;
  MouseHandler mouseMove_;
  HCURSOR cursor_ = nullptr;
};

}  // namespace orv::win
