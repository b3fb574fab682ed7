/*
 * Turns a pointer position on an edge image into the system command a press starts and the cursor
 * to show. The four band tests are made once from the image's current size, and the switch then
 * takes the first match allowed for that image.
 */
#include "frame/frame_bands.h"

namespace orv::frame {

EdgeAction EdgeActionAt(EdgeImage image, int x, int y, int w, int h) {
  // The bands differ by a pixel: in an image 100 wide, x 0 to 4 is left and x 96 to 99 is right.
  // In a strip 2 wide both hold everywhere, so the image decides which one counts.
  const bool left = x < 5;
  const bool right = x > w - 5;
  const bool top = y < 5;
  const bool bottom = y > h - 5;
  using enum SizingCursor;
  const EdgeAction move{command::kMove, kDefault};

  switch (image) {
    case EdgeImage::kTopLeft:
    case EdgeImage::kTop:
      // Corners are tested before their sides, because each side alone also matches there and
      // would hide the diagonal.
      if (left && top) return {command::kSizeTopLeft, kSizeNWSE};
      if (left) return {command::kSizeLeft, kSizeWE};
      if (top) return {command::kSizeTop, kSizeNS};
      return move;
    case EdgeImage::kTopRight:
      if (right && top) return {command::kSizeTopRight, kSizeNESW};
      if (right) return {command::kSizeRight, kSizeWE};
      if (top) return {command::kSizeTop, kSizeNS};
      return move;
    case EdgeImage::kLeft:
      if (left) return {command::kSizeLeft, kSizeWE};
      return move;
    case EdgeImage::kRight:
      if (right) return {command::kSizeRight, kSizeWE};
      return move;
    case EdgeImage::kBottomLeft:
      if (left && bottom) return {command::kSizeBottomLeft, kSizeNESW};
      if (bottom) return {command::kSizeBottom, kSizeNS};
      if (left) return {command::kSizeLeft, kSizeWE};
      return move;
    case EdgeImage::kBottom:
      if (left && bottom) return {command::kSizeBottomLeft, kSizeNESW};
      if (right && bottom) return {command::kSizeBottomRight, kSizeNWSE};
      if (bottom) return {command::kSizeBottom, kSizeNS};
      if (right) return {command::kSizeRight, kSizeWE};
      if (left) return {command::kSizeLeft, kSizeWE};
      return move;
    case EdgeImage::kBottomRight:
      if (right && bottom) return {command::kSizeBottomRight, kSizeNWSE};
      if (bottom) return {command::kSizeBottom, kSizeNS};
      if (right) return {command::kSizeRight, kSizeWE};
      return move;
  }
  return move;
}

}  // namespace orv::frame
