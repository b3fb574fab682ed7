/*
 * Shows a percentage as a row of segments with the number drawn over them. SetPercent updates the
 * value and window text together, then requests a repaint; the timer for it comes back through
 * HandleMessage. Paint works everything out afresh from the value and the client size, so a resize
 * needs no stored layout. The progress bar queries are answered from the same value.
 */
#include "win/widgets/led_progress_bar.h"

#include <algorithm>
#include <string>

#include <commctrl.h>

#include "win/accessibility.h"
#include "win/gdi.h"

namespace orv::win {
namespace {
constexpr int kSegmentWidth = 5;
constexpr int kSegmentGap = 2;
constexpr COLORREF kFrame = RGB(0x9A, 0xB8, 0xCB);
constexpr COLORREF kBack = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kLitTop = RGB(0x6F, 0xB3, 0x4A);
constexpr COLORREF kLitBottom = RGB(0x3C, 0x8A, 0x2E);
constexpr COLORREF kUnlit = RGB(0xE6, 0xEE, 0xF2);
constexpr COLORREF kText = RGB(0x2F, 0x3F, 0x6A);

std::wstring PercentText(int percent) { return std::to_wstring(percent) + L"%"; }
}  // namespace

int LitSegments(int percent, int segmentCount) {
  const int clamped = std::clamp(percent, 0, 100);
  // Rounds down, so a full bar means 100: of 20 segments, 99 percent lights 99 * 20 / 100 = 19.
  return clamped * segmentCount / 100;
}

bool LedProgressBar::Create(HWND parent, const Bounds& bounds, HFONT font) {
  font_ = font;
  return CreateControl(RegisterOwnClass(L"OrvLedProgressBar"), 0, WS_VISIBLE, parent, bounds, PercentText(0));
}

void LedProgressBar::SetPercent(int percent) {
  const int clamped = std::clamp(percent, 0, 100);
  // Compared after clamping: a request for 150 while the bar stands at 100 changes nothing and
  // costs no repaint.
  if (clamped == percent_) return;
  percent_ = clamped;
  SetText(PercentText(percent_));
  repaint_.Request(Handle());
}

LRESULT LedProgressBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (repaint_.HandleTimer(Handle(), message, wParam)) return 0;
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      PaintClientBuffered(Handle(), [this](HDC dc, const RECT& client) { Paint(dc, client); });
      return 0;
    case WM_SETFONT:
      // A window class of our own has no stored font, so the handle is kept here for Paint; it is
      // borrowed and must outlive its use.
      font_ = reinterpret_cast<HFONT>(wParam);
      if (lParam) ::InvalidateRect(Handle(), nullptr, FALSE);
      return 0;
    // A progress bar's questions, which the system's progress bar proxy asks
    // to report the value to screen readers.
    case PBM_GETPOS:
      return percent_;
    case PBM_GETRANGE:
      // The caller may pass no structure and take just the returned limit: the low one when wParam
      // is nonzero, else the high one.
      if (auto* range = reinterpret_cast<PBRANGE*>(lParam)) *range = PBRANGE{0, 100};
      return wParam ? 0 : 100;
    case WM_GETOBJECT:
      if (static_cast<LONG>(lParam) == OBJID_CLIENT) {
        // A zero result means no proxy was made, and the request falls through to default
        // handling.
        if (const LRESULT proxy = StandardAccessibleObject(Handle(), PROGRESS_CLASSW, wParam)) return proxy;
      }
      return DefaultHandling(message, wParam, lParam);
    default:
      return DefaultHandling(message, wParam, lParam);
  }
}

void LedProgressBar::Paint(HDC dc, const RECT& area) const {
  FillSolid(dc, area, kFrame);
  // Shrinking by one pixel leaves the frame colour showing as a border; two more keep the segments
  // clear of it.
  RECT inner = area;
  ::InflateRect(&inner, -1, -1);
  FillSolid(dc, inner, kBack);
  RECT track = inner;
  ::InflateRect(&track, -2, -2);
  const int width = track.right - track.left;
  // The last segment needs no gap after it, hence the added gap: a width of 100 gives 102 / 7 = 14
  // segments, which fill 96 pixels. A very narrow bar still gets one.
  const int segments = std::max(1, (width + kSegmentGap) / (kSegmentWidth + kSegmentGap));
  const int lit = LitSegments(percent_, segments);
  for (int i = 0; i < segments; ++i) {
    const int left = track.left + i * (kSegmentWidth + kSegmentGap);
    // The right edge is cut for that forced single segment, when the track is narrower than 5
    // pixels.
    const RECT segment{left, track.top, std::min<int>(left + kSegmentWidth, track.right), track.bottom};
    if (i < lit) {
      FillVerticalGradient(dc, segment, kLitTop, kLitBottom);
    } else {
      FillSolid(dc, segment, kUnlit);
    }
  }
  // Drawn last, so the number lies over the segments.
  const std::wstring text = PercentText(percent_);
  SelectGuard font(dc, font_);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, kText);
  RECT textArea = area;
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textArea,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace orv::win
