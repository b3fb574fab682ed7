#include "win/message_loop.h"

namespace orv::win {
namespace {

// The cues a key shows: Tab and the arrows show where the focus is, Alt also
// shows the access keys.
WORD CuesShownBy(const MSG& message) {
  if (message.message == WM_SYSKEYDOWN && message.wParam == VK_MENU) return UISF_HIDEFOCUS | UISF_HIDEACCEL;
  if (message.message != WM_KEYDOWN) return 0;
  switch (message.wParam) {
    case VK_TAB:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
      return UISF_HIDEFOCUS;
    default:
      return 0;
  }
}

}  // namespace

void RouteQueuedMessage(HWND window, MSG& message) {
  if (window != nullptr && (message.hwnd == window || ::IsChild(window, message.hwnd))) {
    if (const WORD cues = CuesShownBy(message); cues != 0) {
      ::SendMessageW(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, cues), 0);
    }
    if (::IsDialogMessageW(window, &message)) return;
  }
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

}  // namespace orv::win
