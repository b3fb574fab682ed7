// A move to a monitor of another dpi: the window lays itself out again from
// its design sizes, with new fonts and a close glyph of the new size.
#include <gtest/gtest.h>
#include <windows.h>

#include "frame/frame_artwork.h"
#include "update_window_fixture.h"

namespace orv::test {
namespace {

// MulDiv rounds to the nearest pixel, halves upwards: 347 at 144 dpi is 520.5 and gives 521. The
// layout has to round in the same way for the bounds below to match.
int At(int pixels, int dpi) { return ::MulDiv(pixels, dpi, 96); }

void ExpectBounds(const win::Control& control, const win::Bounds& expected, const char* name) {
  const win::Bounds b = control.GetBounds();
  EXPECT_EQ(b.x, expected.x) << name;
  EXPECT_EQ(b.y, expected.y) << name;
  EXPECT_EQ(b.width, expected.width) << name;
  EXPECT_EQ(b.height, expected.height) << name;
}

// Gives 0 when the control has no font set. The tests expect a negative height, the form that
// measures the characters without their internal leading, so 0 cannot pass for a font.
int FontHeight(HWND control) {
  const auto font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
  LOGFONTW description{};
  if (font == nullptr || ::GetObjectW(font, sizeof(description), &description) == 0) return 0;
  return description.lfHeight;
}

// The width and height of the close glyph's cross, drawn through the button's owner-draw.
SIZE CloseGlyphSize(const win::BitmapButton& button) {
  RECT area{};
  ::GetClientRect(button.Handle(), &area);
  const HDC screen = ::GetDC(nullptr);
  const HDC dc = ::CreateCompatibleDC(screen);
  // Made from the screen's context, because a new memory context holds a monochrome bitmap and a
  // bitmap compatible with it would lose the colour searched for below.
  const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, area.right, area.bottom);
  ::ReleaseDC(nullptr, screen);
  const HGDIOBJ old = ::SelectObject(dc, bitmap);
  // The message an owner-drawn button's parent gets from the system, but aimed at the bitmap. The
  // item state of 0 means neither pressed nor focused.
  DRAWITEMSTRUCT item{ODT_BUTTON, 0, 0, ODA_DRAWENTIRE, 0, button.Handle(), dc, area, 0};
  ::SendMessageW(::GetParent(button.Handle()), WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item));
  // Starts inside out, so the first matching pixel sets all four sides. With no match the sizes
  // come out negative, for instance -36 for a button 36 wide, and the comparisons fail.
  RECT cross{area.right, area.bottom, -1, -1};
  for (int y = 0; y < area.bottom; ++y) {
    for (int x = 0; x < area.right; ++x) {
      if (::GetPixel(dc, x, y) != frame::artwork::kTitleColour) continue;
      cross = {std::min<LONG>(cross.left, x), std::min<LONG>(cross.top, y), std::max<LONG>(cross.right, x),
               std::max<LONG>(cross.bottom, y)};
    }
  }
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  // Both edges are pixels of the cross, hence the 1: columns 14 to 21 are 8 wide.
  return SIZE{cross.right - cross.left + 1, cross.bottom - cross.top + 1};
}

// Sends what the system sends when the window comes onto a monitor of `dpi`:
// the new dpi and the rectangle it suggests, the design size at that dpi.
void MoveToDpi(app::UpdateWindow& window, int dpi) {
  RECT placed{};
  ::GetWindowRect(window.Handle(), &placed);
  // The shift of 10 and 20 pixels lets the test tell that the window took this rectangle and did
  // not just resize in place.
  RECT suggested{placed.left + 10, placed.top + 20, placed.left + 10 + At(347, dpi), placed.top + 20 + At(249, dpi)};
  ::SendMessageW(window.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  // Lets messages still waiting in the queue be handled before anything is measured.
  PumpPending();
}

TEST_F(UpdateWindowTest, DpiChangeLaysTheWindowOutAgainAndBack) {
  CreateUpdateWindow();
  // The numbers for 96 dpi and the start of the loop rest on this, so the test stops here on
  // another display.
  ASSERT_EQ(window->Dpi(), 96) << "the test display runs at 96 dpi";
  const SIZE glyphAt96 = CloseGlyphSize(window->Rzsbtnclose);
  EXPECT_EQ(glyphAt96.cx, 8);
  EXPECT_EQ(glyphAt96.cy, 7);
  const int titleHeightAt96 = window->rzlbltitle.GetBounds().height;

  // The second round goes back to 96, so bounds, fonts or glyph left over from 144 would show.
  for (const int dpi : {144, 96}) {
    SCOPED_TRACE(dpi);
    RECT before{};
    ::GetWindowRect(window->Handle(), &before);
    MoveToDpi(*window, dpi);
    EXPECT_EQ(window->Dpi(), dpi);
    RECT after{};
    ::GetWindowRect(window->Handle(), &after);
    EXPECT_EQ(after.left, before.left + 10) << "the window goes where the system suggests";
    EXPECT_EQ(after.top, before.top + 20);
    EXPECT_EQ(window->ClientWidth(), At(347, dpi));
    EXPECT_EQ(window->ClientHeight(), At(249, dpi));

    const int width = At(347, dpi);
    const int height = At(249, dpi);
    const int banner = At(29, dpi);
    const int edge = At(2, dpi);
    // Banner, edge and height are rounded one by one and then subtracted: at 144 dpi 374 - 44 - 3
    // gives 327, at 96 dpi 249 - 29 - 2 gives 218.
    const int content = height - banner - edge;
    ExpectBounds(window->pnlbackground, {edge, banner, width - 2 * edge, content}, "content area");
    // Sits at the bottom of the content area, so its y follows from the content height: 327 - 48 =
    // 279 at 144 dpi.
    ExpectBounds(window->Panel4, {0, content - At(32, dpi), width - 2 * edge, At(32, dpi)}, "button bar");
    ExpectBounds(window->btnstart, {At(24, dpi), At(5, dpi), At(63, dpi), At(24, dpi)}, "btnstart");
    ExpectBounds(window->btnstop, {At(96, dpi), At(5, dpi), At(63, dpi), At(24, dpi)}, "btnstop");
    ExpectBounds(window->btnstartall, {At(229, dpi), At(5, dpi), At(63, dpi), At(24, dpi)}, "btnstartall");
    ExpectBounds(window->MemStatus, {At(11, dpi), At(7, dpi), At(313, dpi), At(91, dpi)}, "MemStatus");
    ExpectBounds(window->propercent, {At(16, dpi), At(29, dpi), At(300, dpi), At(26, dpi)}, "propercent");
    ExpectBounds(window->lbldownload, {At(16, dpi), At(7, dpi), At(60, dpi), At(13, dpi)}, "lbldownload");
    // Placed from the right edge: 347 - 43 = 304 at 96 dpi and 521 - 65 = 456 at 144 dpi.
    ExpectBounds(window->Rzsbtnclose, {width - At(43, dpi), At(1, dpi), At(36, dpi), At(17, dpi)}, "close button");
    EXPECT_EQ(window->rzlbltitle.GetBounds().x, At(8, dpi));
    EXPECT_EQ(window->lblfilename.GetBounds().x, At(90, dpi));

    // 11 at 144 dpi is 16.5, so the font height must be -17 there and -11 at 96 dpi.
    EXPECT_EQ(FontHeight(window->btnstart.Handle()), -At(11, dpi));
    EXPECT_EQ(FontHeight(window->MemStatus.Handle()), -At(11, dpi));
    EXPECT_EQ(FontHeight(window->rzlbltitle.Handle()), -At(13, dpi));
    // The title label fits its text in the new font.
    if (dpi == 96) {
      EXPECT_EQ(window->rzlbltitle.GetBounds().height, titleHeightAt96);
    } else {
      // Only the direction is checked, since the exact height depends on the font's own metrics.
      EXPECT_GT(window->rzlbltitle.GetBounds().height, titleHeightAt96);
    }

    const SIZE glyph = CloseGlyphSize(window->Rzsbtnclose);
    // Scaled parts are added, not the whole scaled: at 96 dpi 2 * 3 + 1 = 7 high and 2 * 3 + 2 = 8
    // wide, as measured at the start; at 144 dpi 3 becomes 5 and 2 becomes 3, which gives 11 high
    // and 13 wide.
    EXPECT_EQ(glyph.cy, 2 * At(3, dpi) + 1);
    EXPECT_EQ(glyph.cx, 2 * At(3, dpi) + At(2, dpi));
  }
  EXPECT_EQ(CloseGlyphSize(window->Rzsbtnclose).cx, glyphAt96.cx) << "back at 96 dpi the glyph is as before";
}

}  // namespace
}  // namespace orv::test
