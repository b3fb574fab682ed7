#include "win/dpi.h"

#include "win/gdi.h"

namespace orv::win {

int SystemDpi() {
  WindowDc screen(nullptr);
  const int dpi = ::GetDeviceCaps(screen.Get(), LOGPIXELSY);
  return dpi > 0 ? dpi : kDesignDpi;
}

int ScaleToDpi(int pixels, int dpi) { return ::MulDiv(pixels, dpi, kDesignDpi); }

}  // namespace orv::win
