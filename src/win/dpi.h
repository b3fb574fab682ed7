// Dots per inch: what the screen has, and design pixels (at 96 dpi) scaled to it.
#pragma once

#include <windows.h>

namespace orv::win {

inline constexpr int kDesignDpi = 96;

// The screen's dpi as the system reports it to this program; 96 when unknown.
int SystemDpi();
// `pixels` at 96 dpi scaled to `dpi`, rounded to the nearest pixel.
int ScaleToDpi(int pixels, int dpi);

}  // namespace orv::win
