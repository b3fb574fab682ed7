// The progress a window shows on its task-bar button. The update window owns
// one and calls it on the UI thread only; tests put in one that records calls.
#pragma once

#include <cstdint>

#include "base/progress_state.h"

namespace orv::win {

class TaskbarProgress {
 public:
  virtual ~TaskbarProgress() = default;

  // kNone takes the progress off the button.
  virtual void SetState(ProgressState state) = 0;
  // The part done; `done` is at most `total`. Meant for a state other than kNone.
  virtual void SetValue(std::uint64_t done, std::uint64_t total) = 0;
  // The shell has created the window's button (again, after a restart of the
  // shell): from now on it takes calls, and what was set before is shown anew.
  virtual void ButtonCreated() {}
};

}  // namespace orv::win
