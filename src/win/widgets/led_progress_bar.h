// A segmented (LED-style) progress bar that also shows its value as a percent
// text, which is its window text too. Screen readers know it as a progress
// bar: it answers as the system's own progress bar does.
#pragma once

#include "win/control.h"
#include "win/widgets/paced_repaint.h"

namespace orv::win {

class LedProgressBar : public Control {
 public:
  bool Create(HWND parent, const Bounds& bounds, HFONT font);
  // Clamped to 0..100. The value (and text) is there at once; the bar shows
  // it within a frame's time.
  void SetPercent(int percent);
  int Percent() const { return percent_; }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint(HDC dc, const RECT& area) const;
  HFONT font_ = nullptr;
  int percent_ = 0;
  PacedRepaint repaint_;
};

// How many of `segmentCount` segments are lit at `percent`.
int LitSegments(int percent, int segmentCount);

}  // namespace orv::win
