// The update window's task-bar button.
#include "app/update_window.h"
#include "job/stage_progress.h"

namespace orv::app {

void UpdateWindow::ShowTaskbarProgress(ProgressState state, int permille) {
  const bool stateChanges = state != taskbarState_;
  // The button keeps its value from one shown state to another; coming from
  // kNone it has none. A value in kNone would show the bar again.
  const bool valueNeeded = permille != taskbarPermille_ || taskbarState_ == ProgressState::kNone;
  taskbarState_ = state;
  taskbarPermille_ = permille;
  if (!taskbar_) return;
  if (stateChanges) taskbar_->SetState(state);
  if (state != ProgressState::kNone && valueNeeded) {
    taskbar_->SetValue(static_cast<std::uint64_t>(permille), job::StageProgress::kScale);
  }
}

}  // namespace orv::app
