// Which system command a press on one of the frame's edge images starts, and
// which cursor the pointer shows there. Pure: (image, x, y, w, h) -> action.
#pragma once

namespace orv::frame {

enum class EdgeImage { kTopLeft, kTop, kTopRight, kLeft, kRight, kBottomLeft, kBottom, kBottomRight };

enum class SizingCursor { kDefault, kSizeNWSE, kSizeNESW, kSizeWE, kSizeNS };

// WM_SYSCOMMAND values: SC_SIZE + WMSZ_* and SC_MOVE + HTCAPTION.
namespace command {
inline constexpr unsigned kSizeLeft = 0xF001;
inline constexpr unsigned kSizeRight = 0xF002;
inline constexpr unsigned kSizeTop = 0xF003;
inline constexpr unsigned kSizeTopLeft = 0xF004;
inline constexpr unsigned kSizeTopRight = 0xF005;
inline constexpr unsigned kSizeBottom = 0xF006;
inline constexpr unsigned kSizeBottomLeft = 0xF007;
inline constexpr unsigned kSizeBottomRight = 0xF008;
inline constexpr unsigned kMove = 0xF012;
}  // namespace command

struct EdgeAction {
  unsigned command;
  SizingCursor cursor;
  bool operator==(const EdgeAction&) const = default;
};

// x and y are the pointer's position in the image; w and h the image's size.
// Bands: left x < 5, right x > w - 5, top y < 5, bottom y > h - 5.
EdgeAction EdgeActionAt(EdgeImage image, int x, int y, int w, int h);

}  // namespace orv::frame
