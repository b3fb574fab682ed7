// A plain container filled with one colour.
#pragma once

#include "win/control.h"

namespace orv::win {

class Panel : public Control {
 public:
  bool Create(HWND parent, const Bounds& bounds, COLORREF colour);
  void SetColour(COLORREF colour);
  COLORREF Colour() const { return colour_; }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  COLORREF colour_ = RGB(255, 255, 255);
};

}  // namespace orv::win
