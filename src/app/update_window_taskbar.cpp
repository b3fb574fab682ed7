// The update window's task-bar button.
#include "app/update_window.h"
#include "job/stage_progress.h"

namespace orv::app {

void UpdateWindow::ShowTaskbarProgress(ProgressState state, int permille) {
  const bool stateChanges = state != taskbarState_;
  const bool valueChanges = permille != taskbarPermille_;
  taskbarState_ = state;
  taskbarPermille_ = permille;
  if (!taskbar_) return;
  if (stateChanges) taskbar_->SetState(state);
  // A value in kNone would show the bar again.
  if (state != ProgressState::kNone && (stateChanges || valueChanges)) {
    taskbar_->SetValue(static_cast<std::uint64_t>(permille), job::StageProgress::kScale);
  }
}

}  // namespace orv::app
