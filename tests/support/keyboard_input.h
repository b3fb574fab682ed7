// Keys pressed as on the real keyboard: they go to the foreground window,
// whichever process owns it.
#pragma once

#include <windows.h>

namespace orv::test {

// One key down and up again.
void PressKey(WORD key);

}  // namespace orv::test
