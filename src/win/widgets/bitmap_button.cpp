#include "win/widgets/bitmap_button.h"

#include <commctrl.h>

#include <algorithm>

#include "win/gdi.h"

namespace orv::win {
namespace {

// The caption as shown with the access keys hidden: each "&" that marks a key
// goes, a doubled one stays single. (Wine draws the underline despite
// DT_HIDEPREFIX, so the caption is put that way before it is drawn.)
std::wstring WithoutAccessKeyMarks(std::wstring_view caption) {
  std::wstring shown;
  shown.reserve(caption.size());
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == L'&' && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  return shown;
}

}  // namespace

bool BitmapButton::Create(HWND parent, const Bounds& bounds, std::wstring_view caption, HFONT font,
                          COLORREF captionColour, COLORREF background, FacePainter painter) {
  font_ = font;
  captionColour_ = captionColour;
  background_ = background;
  painter_ = std::move(painter);
  if (!CreateControl(L"BUTTON", 0, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, parent, bounds, caption)) return false;
  SetFont(font);
  return true;
}

void BitmapButton::SetHint(std::wstring_view hint) {
  hint_ = hint;
  if (tooltip_) ShowHintInTooltip();
}

void BitmapButton::ShowHintInTooltip() {
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.hwnd = ::GetParent(Handle());
  tool.uId = reinterpret_cast<UINT_PTR>(Handle());
  tool.lpszText = hint_.data();
  ::SendMessageW(tooltip_.Get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  // An empty hint shows no tip at all.
  ::SendMessageW(tooltip_.Get(), TTM_ACTIVATE, hint_.empty() ? FALSE : TRUE, 0);
}

bool BitmapButton::CreateTooltip() {
  tooltip_.Reset(::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, ::GetParent(Handle()),
                                   nullptr, ::GetModuleHandleW(nullptr), nullptr));
  if (!tooltip_) return false;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = ::GetParent(Handle());
  tool.uId = reinterpret_cast<UINT_PTR>(Handle());
  tool.lpszText = hint_.data();
  ::SendMessageW(tooltip_.Get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  ShowHintInTooltip();
  return true;
}

void BitmapButton::Click() {
  if (onClick_) onClick_();
}

LRESULT BitmapButton::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
      // The tooltip, a window of its own, is made when the pointer first comes:
      // not while the window is being built. From then on it watches the
      // button itself; this first move is handed to it.
      if (!tooltip_ && !hint_.empty() && CreateTooltip()) {
        MSG move{Handle(), message, wParam, lParam, static_cast<DWORD>(::GetMessageTime()), {}};
        ::SendMessageW(tooltip_.Get(), TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&move));
      }
      if (!hot_) {
        hot_ = true;
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, Handle(), 0};
        ::TrackMouseEvent(&track);
        ::InvalidateRect(Handle(), nullptr, FALSE);
      }
      break;
    case WM_MOUSELEAVE:
      hot_ = false;
      ::InvalidateRect(Handle(), nullptr, FALSE);
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_GETDLGCODE:
      // The focused button is the one Enter presses; the others step aside.
      return DLGC_BUTTON | (::GetFocus() == Handle() ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case BM_SETSTYLE:
      // The dialog keyboard handling marks buttons default or not with a new
      // style; the button stays owner-drawn whatever it is told.
      if (lParam) ::InvalidateRect(Handle(), nullptr, FALSE);
      return 0;
    case WM_SETFONT:
      font_ = reinterpret_cast<HFONT>(wParam);
      break;
    case WM_UPDATEUISTATE: {
      const LRESULT result = DefaultHandling(message, wParam, lParam);
      // The focus rectangle and the access key underline come or go.
      ::InvalidateRect(Handle(), nullptr, FALSE);
      return result;
    }
    default:
      break;
  }
  return DefaultHandling(message, wParam, lParam);
}

bool BitmapButton::HandleReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    // A key can name a button that is disabled (the default button during a job).
    if (Enabled()) Click();
    result = 0;
    return true;
  }
  if (message == WM_DRAWITEM) {
    Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    result = TRUE;
    return true;
  }
  return false;
}

void BitmapButton::Draw(const DRAWITEMSTRUCT& item) {
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  ButtonFace face = ButtonFace::kUp;
  if (!disabled && (item.itemState & ODS_SELECTED)) {
    face = ButtonFace::kDown;
  } else if (!disabled && hot_) {
    face = ButtonFace::kHot;
  }
  // The keyboard cues: shown once the keyboard was used, as the window's UI state says.
  const LRESULT uiState = DefaultHandling(WM_QUERYUISTATE, 0, 0);
  const bool showFocus = (item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT) &&
                         !(uiState & UISF_HIDEFOCUS);
  const bool hideAccessKeys = (item.itemState & ODS_NOACCEL) || (uiState & UISF_HIDEACCEL);
  const RECT area = item.rcItem;
  BufferedPaint buffer(item.hDC, area);
  if (painter_) painter_(buffer.Dc(), area, face, background_);
  if (!glyphOnly_) {
    const std::wstring caption = hideAccessKeys ? WithoutAccessKeyMarks(Text()) : Text();
    SelectGuard font(buffer.Dc(), font_);
    ::SetBkMode(buffer.Dc(), TRANSPARENT);
    ::SetTextColor(buffer.Dc(), disabled ? ::GetSysColor(COLOR_GRAYTEXT) : captionColour_);
    RECT textArea = area;
    if (face == ButtonFace::kDown) ::OffsetRect(&textArea, 1, 1);
    // "&" marks the access key; a caption without one draws as plain text.
    ::DrawTextW(buffer.Dc(), caption.c_str(), static_cast<int>(caption.size()), &textArea,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | (hideAccessKeys ? DT_NOPREFIX : 0));
  }
  if (showFocus) {
    RECT focus = area;
    const int inset = std::max<int>(2, (area.bottom - area.top) / 8);
    ::InflateRect(&focus, -inset, -inset);
    ::SetTextColor(buffer.Dc(), RGB(0, 0, 0));
    ::SetBkColor(buffer.Dc(), RGB(255, 255, 255));
    ::DrawFocusRect(buffer.Dc(), &focus);
  }
}

}  // namespace orv::win
