/*
 * Draws and measures a text that is read back from the window each time, so no second copy can
 * fall out of step. A caption change sets the text, fits the size when that is on, then requests a
 * repaint, whose timer returns through HandleMessage. A new font leads to the same fitting.
 */
#include "win/widgets/label.h"

#include <windowsx.h>

#include "win/gdi.h"

namespace orv::win {

bool Label::Create(HWND parent, const Bounds& bounds, std::wstring_view text, HFONT font, COLORREF textColour,
                   COLORREF backColour) {
  font_ = font;
  textColour_ = textColour;
  backColour_ = backColour;
  // SS_NOTIFY makes the STATIC take mouse hits itself; without it they would pass to the window
  // beneath and the press handler would stay silent.
  if (!CreateControl(L"STATIC", 0, WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_NOTIFY, parent, bounds, text)) return false;
  SetFont(font);
  return true;
}

void Label::SetAutoSize(bool autoSize) {
  autoSize_ = autoSize;
  if (autoSize_) FitToText();
}

void Label::SetCaption(std::wstring_view text) {
  SetText(text);
  // Measuring reads the window text, so this has to follow SetText.
  if (autoSize_) FitToText();
  repaint_.Request(Handle());
}

void Label::FitToText() {
  const std::wstring text = Text();
  // Measured off screen: a window's DC costs a round trip to the window system.
  MemoryDc dc(::CreateCompatibleDC(nullptr));
  // Without a DC the label keeps its present size.
  if (!dc) return;
  SelectGuard font(dc.Get(), font_);
  SIZE size{};
  ::GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc.Get(), &metrics);
  Bounds bounds = GetBounds();
  if (bounds.width == size.cx && bounds.height == metrics.tmHeight) return;
  bounds.width = size.cx;
  // The height comes from the font, not the text: an empty caption gets width 0 but stays one line
  // high.
  bounds.height = metrics.tmHeight;
  SetBounds(bounds);
}

void Label::Paint(HDC dc, const RECT& client) {
  // The text is drawn with a transparent background, so the old text must be covered first, by the
  // painter or the solid colour.
  if (background_) {
    background_(Handle(), dc, client);
  } else {
    FillSolid(dc, client, backColour_);
  }
  const std::wstring text = Text();
  SelectGuard font(dc, font_);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, textColour_);
  RECT area = client;
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT Label::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (repaint_.HandleTimer(Handle(), message, wParam)) return 0;
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      PaintClientBuffered(Handle(), [this](HDC dc, const RECT& client) { Paint(dc, client); });
      return 0;
    case WM_SETFONT: {
      // Set ahead of FitToText, which measures with this font.
      font_ = reinterpret_cast<HFONT>(wParam);
      const LRESULT result = DefaultHandling(message, wParam, lParam);
      if (autoSize_) FitToText();
      return result;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // With no handler set, a press gets the STATIC's usual treatment.
      if (mouseDown_) {
        mouseDown_(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
      }
      return DefaultHandling(message, wParam, lParam);
    default:
      return DefaultHandling(message, wParam, lParam);
  }
}

}  // namespace orv::win
