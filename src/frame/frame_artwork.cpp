/*
 * Paints the pieces of the window frame and its buttons onto a device context, keeping no state
 * between calls. Frame pieces and button faces are built in layers, the fill first and the edges
 * over it, so the order of calls decides the colour of a shared pixel. Rectangles exclude their
 * right and bottom coordinates, hence the last column is right - 1.
 */
#include "frame/frame_artwork.h"

#include <utility>

#include "win/dpi.h"
#include "win/gdi.h"

namespace orv::frame::artwork {
namespace {

constexpr COLORREF kEdge = RGB(0x7F, 0x9D, 0xB9);
constexpr COLORREF kBannerTop = RGB(0xFD, 0xFE, 0xFF);
constexpr COLORREF kBannerBottom = RGB(0xE1, 0xEB, 0xF5);
constexpr COLORREF kBannerLine = RGB(0xB4, 0xC8, 0xDC);
constexpr COLORREF kStripInner = RGB(0xE1, 0xEB, 0xF5);

void Pixel(HDC dc, int x, int y, COLORREF colour) { ::SetPixelV(dc, x, y, colour); }

// A line is a filled rectangle, so it can only be horizontal or vertical, and x2 and y2 are
// exclusive: (0, 5, 10, 6) fills ten pixels of row 5.
void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour) {
  const RECT r{x1, y1, x2, y2};
  win::FillSolid(dc, r, colour);
}

// Banner gradient with a line along its bottom edge, the same for every piece.
void PaintBannerBody(HDC dc, const RECT& area) {
  RECT body = area;
  // The gradient stops one row early; that row belongs to the line.
  body.bottom -= 1;
  win::FillVerticalGradient(dc, body, kBannerTop, kBannerBottom);
  Line(dc, area.left, area.bottom - 1, area.right, area.bottom, kBannerLine);
}

}  // namespace

void PaintBanner(HDC dc, const RECT& area) {
  PaintBannerBody(dc, area);
  Line(dc, area.left, area.top, area.right, area.top + 1, kEdge);
}

void PaintBannerLeft(HDC dc, const RECT& area) {
  PaintBannerBody(dc, area);
  Line(dc, area.left, area.top, area.right, area.top + 1, kEdge);
  Line(dc, area.left, area.top, area.left + 1, area.bottom, kEdge);
}

void PaintBannerRight(HDC dc, const RECT& area) {
  PaintBannerBody(dc, area);
  Line(dc, area.left, area.top, area.right, area.top + 1, kEdge);
  Line(dc, area.right - 1, area.top, area.right, area.bottom, kEdge);
}

void PaintSideStrip(HDC dc, const RECT& area, bool leftSide) {
  win::FillSolid(dc, area, kStripInner);
  const int x = leftSide ? area.left : area.right - 1;
  Line(dc, x, area.top, x + 1, area.bottom, kEdge);
}

void PaintBottomStrip(HDC dc, const RECT& area) {
  win::FillSolid(dc, area, kStripInner);
  Line(dc, area.left, area.bottom - 1, area.right, area.bottom, kEdge);
}

void PaintBottomCorner(HDC dc, const RECT& area, bool leftSide) {
  PaintBottomStrip(dc, area);
  const int x = leftSide ? area.left : area.right - 1;
  Line(dc, x, area.top, x + 1, area.bottom, kEdge);
}

void PaintCloseGlyph(HDC dc, const RECT& area, win::ButtonFace face, int dpi) {
  const auto scaled = [dpi](int pixels) { return win::ScaleToDpi(pixels, dpi); };
  COLORREF cross = kTitleColour;
  // In the kUp state nothing is filled, so what the area already shows stays behind the cross.
  if (face != win::ButtonFace::kUp) {
    RECT box{area.left + scaled(4), area.top + scaled(1), area.right - scaled(4), area.bottom - scaled(1)};
    win::FillVerticalGradient(dc, box, face == win::ButtonFace::kHot ? RGB(0xF0, 0x6C, 0x5F) : RGB(0xB8, 0x32, 0x26),
                              face == win::ButtonFace::kHot ? RGB(0xD8, 0x3B, 0x2D) : RGB(0x9C, 0x26, 0x1C));
    cross = RGB(0xFF, 0xFF, 0xFF);
  }
  // A small cross in the middle: two diagonals, each row of them two pixels
  // wide at 96 dpi.
  const int cx = (area.left + area.right) / 2;
  const int cy = (area.top + area.bottom) / 2;
  const int arm = scaled(3);
  const int thickness = scaled(2);
  // With arm 3, d runs from -3 to 3, giving seven rows; the two strokes coincide where d is 0.
  for (int d = -arm; d <= arm; ++d) {
    Line(dc, cx + d, cy + d, cx + d + thickness, cy + d + 1, cross);
    Line(dc, cx + d, cy - d, cx + d + thickness, cy - d + 1, cross);
  }
}

void PaintButtonFace(HDC dc, const RECT& area, win::ButtonFace face, COLORREF background) {
  COLORREF outline = RGB(0x9A, 0xB8, 0xCB);
  COLORREF top = RGB(0xFC, 0xFE, 0xFF);
  COLORREF bottom = RGB(0xDC, 0xEB, 0xF0);
  if (face != win::ButtonFace::kUp) {
    outline = RGB(0x9D, 0xBE, 0xDF);
    top = RGB(0xF0, 0xF9, 0xFF);
    bottom = RGB(0xC3, 0xE6, 0xFF);
    // Pressed uses the hot colours with the gradient reversed.
    if (face == win::ButtonFace::kDown) std::swap(top, bottom);
  }
  const int l = area.left;
  const int t = area.top;
  const int r = area.right - 1;
  const int b = area.bottom - 1;
  // What lies outside the rounded outline shows the background.
  win::FillSolid(dc, area, background);
  // As r and b are exclusive here, the outline keeps its column and row: for an area from 0 to 20,
  // r is 19 and columns 1 to 18 are filled.
  const RECT inner{l + 1, t + 1, r, b};
  win::FillVerticalGradient(dc, inner, top, bottom);
  Line(dc, l + 2, t, r - 1, t + 1, outline);
  Line(dc, l + 2, b, r - 1, b + 1, outline);
  Line(dc, l, t + 2, l + 1, b - 1, outline);
  Line(dc, r, t + 2, r + 1, b - 1, outline);
  // The sides stop two pixels short of each corner; these pixels join them over the gradient,
  // leaving three background pixels outside each.
  Pixel(dc, l + 1, t + 1, outline);
  Pixel(dc, r - 1, t + 1, outline);
  Pixel(dc, l + 1, b - 1, outline);
  Pixel(dc, r - 1, b - 1, outline);
}

}  // namespace orv::frame::artwork
