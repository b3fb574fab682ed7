// The frame's artwork, drawn in code: banner, border strips, corner pieces, the
// close button and the faces of the bitmap buttons.
#pragma once

#include <windows.h>

#include "win/widgets/bitmap_button.h"

namespace orv::frame::artwork {

inline constexpr COLORREF kBannerColour = RGB(0xF4, 0xF4, 0xF4);
inline constexpr COLORREF kTitleColour = RGB(0x4B, 0x69, 0x95);
inline constexpr COLORREF kCaptionColour = RGB(0x2F, 0x3F, 0x6A);

void PaintBanner(HDC dc, const RECT& area);       // Imgtop, stretched across the banner
void PaintBannerLeft(HDC dc, const RECT& area);   // imglt
void PaintBannerRight(HDC dc, const RECT& area);  // imgrt
void PaintSideStrip(HDC dc, const RECT& area, bool leftSide);  // imgleft, imgright
void PaintBottomStrip(HDC dc, const RECT& area);  // imgbuttom
void PaintBottomCorner(HDC dc, const RECT& area, bool leftSide);  // imglb, imgrb

// The close button's cross in its three states, drawn over what lies under the
// button, at the size for `dpi`.
void PaintCloseGlyph(HDC dc, const RECT& area, win::ButtonFace face, int dpi);
// The 63 x 24 faces of the window's buttons: rounded one-pixel outline over a vertical gradient.
void PaintButtonFace(HDC dc, const RECT& area, win::ButtonFace face, COLORREF background);

}  // namespace orv::frame::artwork
