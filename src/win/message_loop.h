// One step of a UI thread's message loop for a window with keyboard
// navigation: Tab, Enter, Escape and mnemonics go to the system's dialog
// keyboard handling, everything else is translated and dispatched.
#pragma once

#include <windows.h>

namespace orv::win {

// Hands `message`, taken from the thread's queue, to `window`'s keyboard
// handling when it is meant for it, else dispatches it. A navigation key
// turns the window's keyboard cues (focus rectangle, underlined access keys)
// on, as the system does for dialogs. `window` may be null.
void RouteQueuedMessage(HWND window, MSG& message);

}  // namespace orv::win
