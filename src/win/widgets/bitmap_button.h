// A push button (owner-drawn BUTTON) with a caption over one of three faces:
// up (also when disabled), hot under the pointer, and down while pressed.
// With the keyboard cues on, a focused button shows a focus rectangle and an
// "&" in its caption underlines the access key. Its hint shows as a tooltip,
// made when the pointer first comes over the button. A glyph-only button draws
// no caption: its window text is only its name for screen readers.
#pragma once

#include <functional>
#include <string>

#include "win/control.h"
#include "win/handle.h"

namespace orv::win {

enum class ButtonFace { kUp, kHot, kDown };

// Draws one face into `area`; what lies outside the rounded outline keeps `background`.
using FacePainter = std::function<void(HDC dc, const RECT& area, ButtonFace face, COLORREF background)>;

class BitmapButton : public Control {
 public:
  bool Create(HWND parent, const Bounds& bounds, std::wstring_view caption, HFONT font, COLORREF captionColour,
              COLORREF background, FacePainter painter);
  void OnClick(std::function<void()> handler) { onClick_ = std::move(handler); }
  void SetHint(std::wstring_view hint);
  const std::wstring& Hint() const { return hint_; }
  void SetGlyphOnly(bool glyphOnly) { glyphOnly_ = glyphOnly; }
  bool GlyphOnly() const { return glyphOnly_; }
  // Runs the click handler as a real click would.
  void Click();

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool HandleReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void Draw(const DRAWITEMSTRUCT& item);
  bool CreateTooltip();
  void ShowHintInTooltip();
  HFONT font_ = nullptr;
  COLORREF captionColour_ = RGB(0, 0, 0);
  COLORREF background_ = RGB(255, 255, 255);
  FacePainter painter_;
  std::function<void()> onClick_;
  std::wstring hint_;
  WindowHandle tooltip_;
  bool hot_ = false;
  bool glyphOnly_ = false;
};

}  // namespace orv::win
