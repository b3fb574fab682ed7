// Repaints of a control whose content changes faster than anybody can see:
// the first change after a quiet spell repaints at once, later ones are
// gathered and repainted together at most once a frame. Under Wine every
// repaint costs several trips to the window system, so a label that changes
// for each of thousands of small files would otherwise spend more on painting
// than on the files. UI thread only.
#pragma once

#include <windows.h>

namespace orv::win {

class PacedRepaint {
 public:
  // The control's content changed.
  void Request(HWND window);
  // True when `message` was this pacer's timer (and is handled).
  bool HandleTimer(HWND window, UINT message, WPARAM wParam);

 private:
  void RepaintNow(HWND window);
  static constexpr UINT_PTR kTimerId = 0x504143;  // "PAC"
  static constexpr ULONGLONG kFrameMs = 40;
  ULONGLONG lastMs_ = 0;
  bool anyBefore_ = false;
  bool waiting_ = false;
};

}  // namespace orv::win
