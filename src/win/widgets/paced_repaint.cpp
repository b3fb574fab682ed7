/*
 * Paces the repaints of one window: Request either invalidates it now or arms a timer, and
 * HandleTimer, which the window's own message handling has to call, stops that timer and does the
 * late repaint.
 */
#include "win/widgets/paced_repaint.h"

namespace orv::win {

void PacedRepaint::Request(HWND window) {
  if (waiting_) return;
  const ULONGLONG now = ::GetTickCount64();
  if (!anyBefore_ || now - lastMs_ >= kFrameMs) {
    RepaintNow(window);
    return;
  }
  const ULONGLONG due = lastMs_ + kFrameMs;
  // With the last repaint 15 ms ago, the wait is 40 - 15 = 25 ms.
  waiting_ = ::SetTimer(window, kTimerId, static_cast<UINT>(due > now ? due - now : 1), nullptr) != 0;
  // Without a timer the change is shown at once rather than never.
  if (!waiting_) RepaintNow(window);
}

bool PacedRepaint::HandleTimer(HWND window, UINT message, WPARAM wParam) {
  if (message != WM_TIMER || wParam != kTimerId) return false;
  ::KillTimer(window, kTimerId);
  waiting_ = false;
  RepaintNow(window);
  return true;
}

void PacedRepaint::RepaintNow(HWND window) {
  lastMs_ = ::GetTickCount64();
  anyBefore_ = true;
  ::InvalidateRect(window, nullptr, FALSE);
}

}  // namespace orv::win
