// The status log: a read-only multi-line EDIT on white with a flat one-pixel
// border and a vertical scroll bar. Lines are only appended or all cleared.
//
// Appending is immediate, but the box is not repainted for every line: the
// first line of a burst turns drawing off, and once the lines pause for a
// frame's time (or every 100 ms of a burst that does not pause) the box turns
// drawing back on, scrolls to the last line and repaints once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/control.h"
#include "win/handle.h"

namespace orv::win {

class LogBox : public Control {
 public:
  bool Create(HWND parent, const Bounds& bounds, HFONT font);
  // Appends one line; an empty text appends an empty line.
  void AppendLine(std::wstring_view line);
  void Clear();
  size_t LineCount() const { return lineCount_; }
  // The lines as shown, in order.
  std::vector<std::wstring> Lines() const;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool HandleReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void HoldRepaint();
  void SetRedraw(bool on);
  // Draws again: scrolls to the last line and repaints now.
  void Repaint();

  size_t lineCount_ = 0;
  bool holding_ = false;
  ULONGLONG holdingSince_ = 0;
  BrushHandle background_;
};

// Splits a log text at its CR LF line breaks.
std::vector<std::wstring> SplitLogLines(std::wstring_view text, size_t lineCount);

}  // namespace orv::win
