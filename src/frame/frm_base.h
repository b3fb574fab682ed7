// The borderless skinned frame: a 29-pixel title banner with title label and
// close button, 2-pixel border strips, rounded corners cut by a window region,
// moving by the banner and title, and resizing by the edge images.
//
// Keyboard: the window keeps the focus of its controls as a dialog does (it
// goes back to the last focused control when the window is activated again),
// names a default button for Enter, and takes Escape as its close button.
// Sizes are design pixels at 96 dpi, scaled to the window's dpi, which a move
// to a monitor of another dpi changes (the layout, the fonts and the window's
// size follow).
#pragma once

#include <string>
#include <vector>

#include "frame/frame_bands.h"
#include "win/form.h"
#include "win/handle.h"
#include "win/widgets/bitmap_button.h"
#include "win/widgets/image_control.h"
#include "win/widgets/label.h"
#include "win/widgets/panel.h"
#include "win/window_base.h"

namespace orv::frame {

class Tfrmbase : public win::WindowBase, public win::Form {
 public:
  Tfrmbase();
  ~Tfrmbase() override;

  // Creates the window, builds the frame's controls, lets the derived window
  // add its content, then runs the creation handler. Hidden until shown.
  bool Create();

  std::wstring Caption() const override { return caption_; }
  void SetCaption(std::wstring_view caption) override;
  const std::vector<win::NamedComponent>& Components() const override { return components_; }

  // The dots per inch the window is laid out for.
  int Dpi() const { return dpi_; }
  // Lays the window out again for `dpi`: fonts, every scaled bound, and the
  // window itself at `placement` (screen coordinates).
  void ChangeDpi(int dpi, const RECT& placement);

  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientSize(int width, int height);

  // Controls, in declaration order.
  win::Panel pnlbannertop;
  win::ImageControl Imgtop;
  win::ImageControl imglt;
  win::ImageControl imgrt;
  win::Panel pnlbuttombase;
  win::ImageControl imgbuttom;
  win::ImageControl imglb;
  win::ImageControl imgrb;
  win::ImageControl imgleft;
  win::ImageControl imgright;
  win::Label rzlbltitle;
  win::BitmapButton Rzsbtnclose;

  // Handlers, in slot order. Positions are relative to the control.
  virtual void rzlbltitleMouseDown(int x, int y);
  virtual void RzsbtncloseClick();
  virtual void pnlbannertopResize();
  virtual void imgrbMouseDown(int x, int y);
  virtual void imgrbMouseMove(int x, int y);
  virtual void imglbMouseDown(int x, int y);
  virtual void imglbMouseMove(int x, int y);
  virtual void imgbuttomMouseDown(int x, int y);
  virtual void imgbuttomMouseMove(int x, int y);
  virtual void imgrightMouseDown(int x, int y);
  virtual void imgrightMouseMove(int x, int y);
  virtual void imgleftMouseDown(int x, int y);
  virtual void imgleftMouseMove(int x, int y);
  virtual void imgrtMouseDown(int x, int y);
  virtual void imgrtMouseMove(int x, int y);
  virtual void imgltMouseDown(int x, int y);
  virtual void imgltMouseMove(int x, int y);
  virtual void ImgtopMouseDown(int x, int y);
  virtual void ImgtopMouseMove(int x, int y);
  virtual void FormResize();
  virtual void FormCreate();

 protected:
  // Window class of the top-level window; derived windows name their own.
  virtual const wchar_t* WindowClassName() const { return L"Tfrmbase"; }
  // Adds the derived window's controls into the content area.
  virtual void CreateContent() {}
  // Lays out the content after a size change; the content area is given.
  virtual void LayoutContent(const RECT& /*contentArea*/) {}
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Puts the derived window's controls whose bounds scale with the dpi in place;
  // at creation and after each dpi change.
  virtual void PlaceContent() {}
  // The control that has the focus when the window is first activated; null
  // gives it to the first tab stop.
  virtual HWND InitialFocus() const { return nullptr; }
  // The button that Enter presses when no button has the focus; null when none.
  virtual const win::BitmapButton* DefaultButton() const { return nullptr; }
  // The control with the keyboard focus; while the window is not active, the
  // one that gets it when the window is activated again. Null when none.
  HWND FocusedControl() const;
  // Gives `control` the focus now if the window is active, else once it is
  // activated: focus is never taken from another window.
  void FocusControl(HWND control);

  // Starts the system's move or size loop; a seam so tests can see the command.
  virtual void StartSystemCommand(unsigned command);

  void AddComponent(std::wstring name, win::Control* control);
  HFONT FormFont() const { return font_.Get(); }
  COLORREF BackgroundColour() const { return background_; }
  void SetBackgroundColour(COLORREF colour) { background_ = colour; }
  void SetDesignSize(int width, int height) { designWidth_ = width, designHeight_ = height; }
  // Scales a design-time pixel figure to the window's DPI.
  int Scale(int pixels) const;

  // Base behaviour of the edge images: a press starts the command of the band
  // under the pointer, a move shows that band's cursor.
  void EdgeMouseDown(EdgeImage image, win::ImageControl& control, int x, int y);
  void EdgeMouseMove(EdgeImage image, win::ImageControl& control, int x, int y);

 private:
  void BuildFrameControls();
  void MakeFonts();
  void PlaceFrameControls();
  // Whether `control` can take the focus now: ours, visible and enabled.
  bool CanFocus(HWND control) const;
  void RestoreFocus();
  // Keyboard commands that come as WM_COMMAND without a control: Escape, and
  // Enter on a default button named only by its identifier.
  bool HandleKeyboardCommand(WPARAM wParam, LPARAM lParam);
  void LayoutFrame(int width, int height);
  void ApplyRegion();
  // Paints the banner picture as it lies under `control`, into the control's DC.
  void PaintBannerUnder(HWND control, HDC dc) const;

  std::wstring caption_;
  std::vector<win::NamedComponent> components_;
  win::FontHandle font_;
  win::FontHandle titleFont_;
  COLORREF background_;
  int designWidth_ = 425;
  int designHeight_ = 381;
  int dpi_ = 96;
  int bannerWidth_ = -1;
  HWND rememberedFocus_ = nullptr;
  bool built_ = false;
};

}  // namespace orv::frame
