/*
 * Builds a borderless window out of child controls and leaves moving and sizing to the system's
 * own loops. Create makes the fonts and the window before the controls that use them, then runs
 * the first layout; afterwards WM_SIZE and ChangeDpi drive LayoutFrame and FormResize. A mouse
 * event goes from its control through a virtual handler to EdgeActionAt, whose command is sent
 * back to the window. Frame measures pass through Scale, so dpi_ has to be current before bounds
 * or fonts are computed.
 */
#include "frame/frm_base.h"

#include "frame/frame_artwork.h"
#include "win/dpi.h"
#include "win/gdi.h"

namespace orv::frame {
namespace {

constexpr int kBannerHeight = 29;
constexpr int kEdge = 2;
constexpr int kCloseRightOffset = 43;

// Gives null for kDefault. The others are shared system cursors, which must not be destroyed by
// whoever receives them.
HCURSOR CursorFor(SizingCursor cursor) {
  switch (cursor) {
    case SizingCursor::kSizeNWSE: return ::LoadCursorW(nullptr, IDC_SIZENWSE);
    case SizingCursor::kSizeNESW: return ::LoadCursorW(nullptr, IDC_SIZENESW);
    case SizingCursor::kSizeWE: return ::LoadCursorW(nullptr, IDC_SIZEWE);
    case SizingCursor::kSizeNS: return ::LoadCursorW(nullptr, IDC_SIZENS);
    case SizingCursor::kDefault: break;
  }
  return nullptr;
}

}  // namespace

Tfrmbase::Tfrmbase() : background_(RGB(0xF1, 0xF8, 0xFF)), dpi_(win::SystemDpi()) {}

// Derived parts are already gone here, so messages sent during the destruction reach this class's
// handlers, while the control members still exist.
Tfrmbase::~Tfrmbase() {
  // Controls go with their window; destroy it while the object is whole.
  if (Handle() != nullptr) ::DestroyWindow(Handle());
}

int Tfrmbase::Scale(int pixels) const { return win::ScaleToDpi(pixels, dpi_); }

void Tfrmbase::MakeFonts() {
  font_ = win::CreateUiFont(L"Tahoma", -Scale(11), false);
  titleFont_ = win::CreateUiFont(L"Tahoma", -Scale(13), true);
}

bool Tfrmbase::Create() {
  RegisterWindowClass(WindowClassName(), nullptr, nullptr);
  MakeFonts();
  const int width = Scale(designWidth_);
  const int height = Scale(designHeight_);
  // Made where it will be shown: moving a window costs a round trip to the display under Wine.
  const POINT corner = win::CentredInWorkArea(width, height);
  // WS_CLIPCHILDREN keeps the background erase off the controls, and WS_EX_CONTROLPARENT lets Tab
  // navigation enter the window's children.
  if (!CreateWindowOf(WindowClassName(), WS_EX_APPWINDOW | WS_EX_CONTROLPARENT,
                      WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, caption_.c_str(), corner.x, corner.y,
                      width, height, nullptr, 0)) {
    return false;
  }
  BuildFrameControls();
  CreateContent();
  // WM_SIZE is ignored until this is set, so the explicit LayoutFrame below makes up for the sizes
  // skipped so far. A popup without a border has a client area as large as the window, so width
  // and height serve for both.
  built_ = true;
  LayoutFrame(width, height);
  FormCreate();
  // The keyboard cues show once the keyboard is used, unless the user wants them always.
  BOOL cuesAlwaysShown = FALSE;
  ::SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &cuesAlwaysShown, 0);
  if (!cuesAlwaysShown) {
    ::SendMessageW(Handle(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
  }
  return true;
}

// Keeps the title's current size and the close button's x, which pnlbannertopResize sets from the
// banner's width. The offsets must match those given in BuildFrameControls.
void Tfrmbase::PlaceFrameControls() {
  const win::Bounds title = rzlbltitle.GetBounds();
  rzlbltitle.SetBounds({Scale(8), Scale(5), title.width, title.height});
  const win::Bounds close = Rzsbtnclose.GetBounds();
  Rzsbtnclose.SetBounds({close.x, Scale(1), Scale(36), Scale(17)});
}

void Tfrmbase::ChangeDpi(int dpi, const RECT& placement) {
  // Without a window there are no controls to update, and dpi_ stays as it was.
  if (dpi <= 0 || Handle() == nullptr) return;
  dpi_ = dpi;
  // The old fonts stay until every control has the new ones.
  const win::FontHandle oldFont = std::move(font_);
  const win::FontHandle oldTitleFont = std::move(titleFont_);
  MakeFonts();
  for (const win::NamedComponent& component : components_) {
    if (component.control == nullptr) continue;
    component.control->SetFont(component.control == &rzlbltitle ? titleFont_.Get() : font_.Get());
  }
  // Comes after the fonts because the title's current size is read here and kept.
  PlaceFrameControls();
  PlaceContent();
  const int width = placement.right - placement.left;
  const int height = placement.bottom - placement.top;
  ::SetWindowPos(Handle(), nullptr, placement.left, placement.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  // Laid out again even when the size stayed: the scaled offsets changed.
  bannerWidth_ = -1;
  // With an unchanged width and no reset, LayoutFrame would skip pnlbannertopResize and leave the
  // close button at the offset of the old dpi.
  LayoutFrame(ClientWidth(), ClientHeight());
  FormResize();
  ::RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

// IsWindowVisible also looks at the parents, so no control qualifies while the window itself is
// hidden. A handle already destroyed fails IsChild.
bool Tfrmbase::CanFocus(HWND control) const {
  return control != nullptr && ::IsChild(Handle(), control) && ::IsWindowVisible(control) &&
         ::IsWindowEnabled(control);
}

HWND Tfrmbase::FocusedControl() const {
  // The remembered control is checked again because it may have been hidden, disabled or destroyed
  // since it was stored.
  if (::GetActiveWindow() != Handle()) return CanFocus(rememberedFocus_) ? rememberedFocus_ : nullptr;
  const HWND focus = ::GetFocus();
  return focus != nullptr && ::IsChild(Handle(), focus) ? focus : nullptr;
}

void Tfrmbase::FocusControl(HWND control) {
  if (::GetActiveWindow() == Handle()) {
    ::SetFocus(control);
  } else {
    // Stored unchecked; RestoreFocus tests it on activation and falls back if it can't take the
    // focus by then.
    rememberedFocus_ = control;
  }
}

// Tries the remembered control, then InitialFocus, then the first tab stop. If none can take the
// focus, it stays where it is.
void Tfrmbase::RestoreFocus() {
  HWND target = rememberedFocus_;
  if (!CanFocus(target)) target = InitialFocus();
  if (!CanFocus(target)) target = ::GetNextDlgTabItem(Handle(), nullptr, FALSE);
  if (CanFocus(target)) ::SetFocus(target);
}

bool Tfrmbase::HandleKeyboardCommand(WPARAM wParam, LPARAM lParam) {
  // A nonzero lParam is the handle of a control that sent the message, and accelerators carry 1 in
  // the high word; neither is handled here.
  if (lParam != 0 || HIWORD(wParam) != BN_CLICKED) return false;
  const int id = LOWORD(wParam);
  if (id == IDCANCEL) {
    RzsbtncloseClick();
    return true;
  }
  // Searches the registered components rather than the window's direct children, so a button
  // inside a panel is found too. A disabled button still uses up the command without being
  // clicked.
  for (const win::NamedComponent& component : components_) {
    auto* button = dynamic_cast<win::BitmapButton*>(component.control);
    // GetDlgCtrlID gives 0 on failure, so an id of 0 would match a button that has no window.
    if (button != nullptr && id != 0 && ::GetDlgCtrlID(button->Handle()) == id) {
      if (button->Enabled()) button->Click();
      return true;
    }
  }
  return false;
}

// Stores the bare pointer, so the control must live as long as the list is used. ChangeDpi gives
// new fonts only to controls registered here, and HandleKeyboardCommand finds only buttons
// registered here.
void Tfrmbase::AddComponent(std::wstring name, win::Control* control) {
  components_.push_back(win::NamedComponent{std::move(name), control});
}

// Strips and panels start with empty bounds and get their places from LayoutFrame. Children of the
// two panels use coordinates relative to their panel.
void Tfrmbase::BuildFrameControls() {
  const HWND window = Handle();
  using namespace artwork;
  imgleft.Create(window, {}, [](HDC dc, const RECT& r) { PaintSideStrip(dc, r, true); });
  imgright.Create(window, {}, [](HDC dc, const RECT& r) { PaintSideStrip(dc, r, false); });
  pnlbannertop.Create(window, {}, kBannerColour);
  const HWND banner = pnlbannertop.Handle();
  Imgtop.Create(banner, {}, [](HDC dc, const RECT& r) { PaintBanner(dc, r); });
  imglt.Create(banner, {}, [](HDC dc, const RECT& r) { PaintBannerLeft(dc, r); });
  imgrt.Create(banner, {}, [](HDC dc, const RECT& r) { PaintBannerRight(dc, r); });
  rzlbltitle.Create(banner, {Scale(8), Scale(5), 0, 0}, L"Orv2010", titleFont_.Get(), kTitleColour, kBannerColour);
  // The title and the close button are transparent: they show the banner picture under them.
  rzlbltitle.SetTransparent([this](HWND label, HDC dc, const RECT&) { PaintBannerUnder(label, dc); });
  rzlbltitle.SetAutoSize(true);
  // Its caption is its name for screen readers; the glyph is all it shows.
  Rzsbtnclose.Create(banner, {0, Scale(1), Scale(36), Scale(17)}, L"关闭", font_.Get(), kCaptionColour,
                     kBannerColour, [this](HDC dc, const RECT& area, win::ButtonFace face, COLORREF) {
                       PaintBannerUnder(Rzsbtnclose.Handle(), dc);
                       // dpi_ is read at each paint, so the cross follows a dpi change without
                       // being set up again.
                       PaintCloseGlyph(dc, area, face, dpi_);
                     });
  Rzsbtnclose.SetGlyphOnly(true);
  pnlbuttombase.Create(window, {}, kBannerColour);
  const HWND bottom = pnlbuttombase.Handle();
  imgbuttom.Create(bottom, {}, [](HDC dc, const RECT& r) { PaintBottomStrip(dc, r); });
  imglb.Create(bottom, {}, [](HDC dc, const RECT& r) { PaintBottomCorner(dc, r, true); });
  imgrb.Create(bottom, {}, [](HDC dc, const RECT& r) { PaintBottomCorner(dc, r, false); });

  // The title and the close button lie over the banner picture.
  ::SetWindowPos(rzlbltitle.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::SetWindowPos(Rzsbtnclose.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

  // The lambdas call virtual handlers, so a derived window changes the behaviour by overriding
  // them and need not connect anything again.
  rzlbltitle.OnMouseDown([this](int x, int y) { rzlbltitleMouseDown(x, y); });
  Rzsbtnclose.OnClick([this] { RzsbtncloseClick(); });
  Imgtop.OnMouseDown([this](int x, int y) { ImgtopMouseDown(x, y); });
  Imgtop.OnMouseMove([this](int x, int y) { ImgtopMouseMove(x, y); });
  imglt.OnMouseDown([this](int x, int y) { imgltMouseDown(x, y); });
  imglt.OnMouseMove([this](int x, int y) { imgltMouseMove(x, y); });
  imgrt.OnMouseDown([this](int x, int y) { imgrtMouseDown(x, y); });
  imgrt.OnMouseMove([this](int x, int y) { imgrtMouseMove(x, y); });
  imgleft.OnMouseDown([this](int x, int y) { imgleftMouseDown(x, y); });
  imgleft.OnMouseMove([this](int x, int y) { imgleftMouseMove(x, y); });
  imgright.OnMouseDown([this](int x, int y) { imgrightMouseDown(x, y); });
  imgright.OnMouseMove([this](int x, int y) { imgrightMouseMove(x, y); });
  imgbuttom.OnMouseDown([this](int x, int y) { imgbuttomMouseDown(x, y); });
  imgbuttom.OnMouseMove([this](int x, int y) { imgbuttomMouseMove(x, y); });
  imglb.OnMouseDown([this](int x, int y) { imglbMouseDown(x, y); });
  imglb.OnMouseMove([this](int x, int y) { imglbMouseMove(x, y); });
  imgrb.OnMouseDown([this](int x, int y) { imgrbMouseDown(x, y); });
  imgrb.OnMouseMove([this](int x, int y) { imgrbMouseMove(x, y); });

  // These names are also keys: LocalizeForm looks up the title by name and builds its language
  // file entries from the component names.
  AddComponent(L"pnlbannertop", &pnlbannertop);
  AddComponent(L"Imgtop", &Imgtop);
  AddComponent(L"imglt", &imglt);
  AddComponent(L"imgrt", &imgrt);
  AddComponent(L"pnlbuttombase", &pnlbuttombase);
  AddComponent(L"imgbuttom", &imgbuttom);
  AddComponent(L"imglb", &imglb);
  AddComponent(L"imgrb", &imgrb);
  AddComponent(L"imgleft", &imgleft);
  AddComponent(L"imgright", &imgright);
  AddComponent(L"rzlbltitle", &rzlbltitle);
  AddComponent(L"Rzsbtnclose", &Rzsbtnclose);
}

// Maps the whole picture into the control's coordinates and paints all of it; the part inside the
// control then lines up with the banner around it. At 96 dpi and a width of 425, Imgtop starts at
// x 2 and the title at (8, 5), so the picture's rectangle becomes (-6, -5, 415, 24) in the title.
void Tfrmbase::PaintBannerUnder(HWND control, HDC dc) const {
  RECT picture{};
  ::GetClientRect(Imgtop.Handle(), &picture);
  POINT origin{0, 0};
  ::MapWindowPoints(Imgtop.Handle(), control, &origin, 1);
  ::OffsetRect(&picture, origin.x, origin.y);
  Imgtop.PaintInto(dc, picture);
}

// Takes the client size. For 425 by 381 at 96 dpi the banner is 29 high and the edges 2, so Imgtop
// is 421 wide, the side strips are 350 high and the content area is (2, 29, 423, 379).
void Tfrmbase::LayoutFrame(int width, int height) {
  const int banner = Scale(kBannerHeight);
  const int edge = Scale(kEdge);
  pnlbannertop.SetBounds({0, 0, width, banner});
  imglt.SetBounds({0, 0, edge, banner});
  imgrt.SetBounds({width - edge, 0, edge, banner});
  Imgtop.SetBounds({edge, 0, width - 2 * edge, banner});
  pnlbuttombase.SetBounds({0, height - edge, width, edge});
  imglb.SetBounds({0, 0, edge, edge});
  imgrb.SetBounds({width - edge, 0, edge, edge});
  imgbuttom.SetBounds({edge, 0, width - 2 * edge, edge});
  imgleft.SetBounds({0, banner, edge, height - banner - edge});
  imgright.SetBounds({width - edge, banner, edge, height - banner - edge});
  const RECT content{edge, banner, width - edge, height - edge};
  LayoutContent(content);
  // The initial -1 matches no real width, so the first layout always places the close button.
  if (width != bannerWidth_) {
    bannerWidth_ = width;
    pnlbannertopResize();
  }
}

// Only stores the text: Create passes it to the window, and the title label is set separately.
void Tfrmbase::SetCaption(std::wstring_view caption) { caption_ = caption; }

int Tfrmbase::ClientWidth() const {
  RECT r{};
  ::GetClientRect(Handle(), &r);
  return r.right - r.left;
}

int Tfrmbase::ClientHeight() const {
  RECT r{};
  ::GetClientRect(Handle(), &r);
  return r.bottom - r.top;
}

// The window has no border, so the client size is the window size. A changed size comes back as
// WM_SIZE, which does the layout.
void Tfrmbase::SetClientSize(int width, int height) {
  ::SetWindowPos(Handle(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Region coordinates start at the window's own corner, so only the size matters. The right and
// bottom edges of a region are exclusive, hence the added 1.
void Tfrmbase::ApplyRegion() {
  RECT window{};
  ::GetWindowRect(Handle(), &window);
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  // The system owns the region once it is set.
  const HRGN region = ::CreateRoundRectRgn(0, 0, width + 1, height + 1, 5, 5);
  // If the call fails the region still belongs to this code and has to be deleted.
  if (region != nullptr && !::SetWindowRgn(Handle(), region, TRUE)) ::DeleteObject(region);
}

// The mouse capture is given up first so that the system's loop can take it. SendMessage returns
// only after the move or resize has ended.
void Tfrmbase::StartSystemCommand(unsigned command) {
  ::ReleaseCapture();
  ::SendMessageW(Handle(), WM_SYSCOMMAND, command, 0);
}

// The size is read at each press, so the bands follow the control as it is laid out now.
void Tfrmbase::EdgeMouseDown(EdgeImage image, win::ImageControl& control, int x, int y) {
  const win::Bounds size = control.GetBounds();
  StartSystemCommand(EdgeActionAt(image, x, y, size.width, size.height).command);
}

void Tfrmbase::EdgeMouseMove(EdgeImage image, win::ImageControl& control, int x, int y) {
  const win::Bounds size = control.GetBounds();
  control.SetCursor(CursorFor(EdgeActionAt(image, x, y, size.width, size.height).cursor));
}

void Tfrmbase::rzlbltitleMouseDown(int, int) { StartSystemCommand(command::kMove); }
// Does nothing in the base; a derived window decides what closing means. Escape arrives here as
// well as the click.
void Tfrmbase::RzsbtncloseClick() {}
void Tfrmbase::pnlbannertopResize() {
  win::Bounds close = Rzsbtnclose.GetBounds();
  // At 96 dpi a banner 425 wide puts the button at x 382; being 36 wide, it ends at 418, 7 pixels
  // before the edge.
  close.x = pnlbannertop.GetBounds().width - Scale(kCloseRightOffset);
  Rzsbtnclose.SetBounds(close);
}
void Tfrmbase::imgrbMouseDown(int x, int y) { EdgeMouseDown(EdgeImage::kBottomRight, imgrb, x, y); }
void Tfrmbase::imgrbMouseMove(int x, int y) { EdgeMouseMove(EdgeImage::kBottomRight, imgrb, x, y); }
void Tfrmbase::imglbMouseDown(int x, int y) { EdgeMouseDown(EdgeImage::kBottomLeft, imglb, x, y); }
void Tfrmbase::imglbMouseMove(int x, int y) { EdgeMouseMove(EdgeImage::kBottomLeft, imglb, x, y); }
void Tfrmbase::imgbuttomMouseDown(int x, int y) { EdgeMouseDown(EdgeImage::kBottom, imgbuttom, x, y); }
void Tfrmbase::imgbuttomMouseMove(int x, int y) { EdgeMouseMove(EdgeImage::kBottom, imgbuttom, x, y); }
void Tfrmbase::imgrightMouseDown(int x, int y) { EdgeMouseDown(EdgeImage::kRight, imgright, x, y); }
void Tfrmbase::imgrightMouseMove(int x, int y) { EdgeMouseMove(EdgeImage::kRight, imgright, x, y); }
void Tfrmbase::imgleftMouseDown(int x, int y) { EdgeMouseDown(EdgeImage::kLeft, imgleft, x, y); }
void Tfrmbase::imgleftMouseMove(int x, int y) { EdgeMouseMove(EdgeImage::kLeft, imgleft, x, y); }
void Tfrmbase::imgrtMouseDown(int x, int y) { EdgeMouseDown(EdgeImage::kTopRight, imgrt, x, y); }
void Tfrmbase::imgrtMouseMove(int x, int y) { EdgeMouseMove(EdgeImage::kTopRight, imgrt, x, y); }
void Tfrmbase::imgltMouseDown(int x, int y) { EdgeMouseDown(EdgeImage::kTopLeft, imglt, x, y); }
void Tfrmbase::imgltMouseMove(int x, int y) { EdgeMouseMove(EdgeImage::kTopLeft, imglt, x, y); }
void Tfrmbase::ImgtopMouseDown(int x, int y) { EdgeMouseDown(EdgeImage::kTop, Imgtop, x, y); }
void Tfrmbase::ImgtopMouseMove(int x, int y) { EdgeMouseMove(EdgeImage::kTop, Imgtop, x, y); }

void Tfrmbase::FormResize() { ApplyRegion(); }

// Applies the region itself, because the WM_SIZE messages that would have led to FormResize were
// skipped during creation.
void Tfrmbase::FormCreate() {
  rzlbltitle.SetCaption(L"Orv2010");
  ApplyRegion();
}

LRESULT Tfrmbase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT reflected = 0;
  // Children see their own notifications first; what they answer never reaches the cases below.
  if (win::Control::ReflectToChild(message, wParam, lParam, reflected)) return reflected;
  switch (message) {
    case WM_COMMAND:
      if (HandleKeyboardCommand(wParam, lParam)) return 0;
      break;
    // Dialog keyboard handling asks this to learn which button Enter presses; 0 means there is
    // none.
    case DM_GETDEFID: {
      const win::BitmapButton* button = DefaultButton();
      if (button == nullptr || button->Handle() == nullptr) return 0;
      return MAKELRESULT(::GetDlgCtrlID(button->Handle()), DC_HASDEFID);
    }
    case DM_SETDEFID:
      // The default button is the window's own choice.
      return TRUE;
    case WM_ACTIVATE:
      // The focus is still on the child at this point, so this is the moment to remember it.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(Handle(), focus)) rememberedFocus_ = focus;
        return 0;
      }
      // A nonzero high word means the window is minimized, and then no control is given the focus.
      if (HIWORD(wParam) == 0) {
        RestoreFocus();
        return 0;
      }
      break;
    // Focus that lands on the frame itself is passed on to a control.
    case WM_SETFOCUS:
      RestoreFocus();
      return 0;
    case WM_DPICHANGED:
      ChangeDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_ERASEBKGND: {
      RECT client{};
      ::GetClientRect(Handle(), &client);
      win::FillSolid(reinterpret_cast<HDC>(wParam), client, background_);
      // Tells the system that the background is done, so it doesn't erase again.
      return 1;
    }
    // A minimized window reports a client size of 0 by 0, which would collapse the layout.
    case WM_SIZE:
      // Sizes reported while the controls are still being built are laid out once they exist.
      if (built_ && wParam != SIZE_MINIMIZED) {
        LayoutFrame(LOWORD(lParam), HIWORD(lParam));
        FormResize();
      }
      return 0;
    default:
      break;
  }
  return WindowBase::HandleMessage(message, wParam, lParam);
}

}  // namespace orv::frame
