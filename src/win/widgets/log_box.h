// The status log: a read-only multi-line EDIT on white with a flat one-pixel
// border and a vertical scroll bar. Lines are only appended or all cleared.
// It is a tab stop that Tab, Enter and Escape leave to the window.
//
// Appending is immediate for the caller, but the EDIT is not handed every
// line: lines wait in the box's own buffer and go to the EDIT together, with
// one repaint, once they pause for about a frame's time (and every 200 ms of
// a burst that does not pause). Each insertion into an EDIT costs time in
// proportion to the lines it already holds, and under Wine each repaint of
// the box 10 to 20 ms, so a long burst stays cheap only in batches. Anyone
// who reads the text, moves the caret, scrolls or types (from this process or
// another) gets the waiting lines handed over first, so no reader sees a log
// that lacks a line it was given.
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
  // Hands the waiting lines to the EDIT, scrolls to the last line and repaints once.
  void Flush();
  void SetRedraw(bool on);

  size_t lineCount_ = 0;
  // Lines not yet in the EDIT, each with the separator before it.
  std::wstring waiting_;
  bool flushScheduled_ = false;
  // A line came since the timer last looked: the burst goes on.
  bool lineSinceTick_ = false;
  ULONGLONG batchSince_ = 0;
  BrushHandle background_;
};

// Splits a log text at its CR LF line breaks.
std::vector<std::wstring> SplitLogLines(std::wstring_view text, size_t lineCount);

}  // namespace orv::win
