/*
 * Draws off screen and supplies small GDI helpers for fonts and fills. PaintClientBuffered opens
 * the paint scope, lets the callback draw into a BufferedPaint, and the buffer's destructor copies
 * the picture to the window.
 */
#include "win/gdi.h"

#include <string>

namespace orv::win {

BufferedPaint::BufferedPaint(HDC target, const RECT& area) : target_(target), area_(area) {
  memory_.Reset(::CreateCompatibleDC(target));
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  // Made from the target, because a new memory DC holds a monochrome bitmap and would yield
  // another one.
  bitmap_.Reset(::CreateCompatibleBitmap(target, width > 0 ? width : 1, height > 0 ? height : 1));
  if (memory_ && bitmap_) {
    // The origin set next lets callers draw in the target's coordinates: with area.left at 10, x =
    // 10 lands in bitmap column 0.
    previous_ = ::SelectObject(memory_.Get(), bitmap_.Get());
    ::SetViewportOrgEx(memory_.Get(), -area.left, -area.top, nullptr);
  }
}

BufferedPaint::~BufferedPaint() {
  // The origin goes back to zero so that the copy starts at the bitmap's corner. The old bitmap is
  // selected again because a bitmap still selected in a DC cannot be deleted.
  if (!memory_ || !bitmap_) return;
  ::SetViewportOrgEx(memory_.Get(), 0, 0, nullptr);
  ::BitBlt(target_, area_.left, area_.top, area_.right - area_.left, area_.bottom - area_.top,
           memory_.Get(), 0, 0, SRCCOPY);
  ::SelectObject(memory_.Get(), previous_);
}

void PaintClientBuffered(HWND window, const std::function<void(HDC dc, const RECT& client)>& paint) {
  PaintScope scope(window);
  RECT client{};
  ::GetClientRect(window, &client);
  // Declared after `scope`, so it is destroyed first and copies while the paint DC is still valid.
  BufferedPaint buffer(scope.Dc(), client);
  paint(buffer.Dc(), client);
}

FontHandle CreateUiFont(std::wstring_view face, int height, bool bold, BYTE charset) {
  LOGFONTW font{};
  font.lfHeight = height;
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = charset;
  font.lfQuality = CLEARTYPE_QUALITY;
  // The view need not end in a null, which lstrcpynW requires, hence the copy, cut to 31
  // characters.
  const std::wstring name(face.substr(0, LF_FACESIZE - 1));
  lstrcpynW(font.lfFaceName, name.c_str(), LF_FACESIZE);
  return FontHandle(::CreateFontIndirectW(&font));
}

void FillSolid(HDC dc, const RECT& area, COLORREF colour) {
  BrushHandle brush(::CreateSolidBrush(colour));
  ::FillRect(dc, &area, brush.Get());
}

void FillVerticalGradient(HDC dc, const RECT& area, COLORREF top, COLORREF bottom) {
  const int height = area.bottom - area.top;
  if (height <= 0) return;
  for (int row = 0; row < height; ++row) {
    // Dividing by height - 1 makes the last row exactly `bottom`: over 5 rows, 0 to 100 gives 0,
    // 25, 50, 75, 100. A single row gets `top`.
    const int span = height > 1 ? height - 1 : 1;
    auto mix = [&](int a, int b) { return a + (b - a) * row / span; };
    const COLORREF colour = RGB(mix(GetRValue(top), GetRValue(bottom)), mix(GetGValue(top), GetGValue(bottom)),
                                mix(GetBValue(top), GetBValue(bottom)));
    const RECT line{area.left, area.top + row, area.right, area.top + row + 1};
    FillSolid(dc, line, colour);
  }
}

}  // namespace orv::win
