// The states of a progress display that shows more than a bar: the task-bar
// button's progress. Platform-free.
#pragma once

namespace orv {

enum class ProgressState {
  kNone,    // no progress shown
  kNormal,  // work under way
  kPaused,  // stopped by the user; the part done stays shown
  kError,   // something failed; the part done stays shown
};

}  // namespace orv
