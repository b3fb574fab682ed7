// The task-bar button during a run: the download stage's progress as a whole,
// and the state the run leaves it in.
#include <algorithm>

#include "job/update_job.h"

namespace orv::job {

void UpdateJob::TaskbarShows(RunEvent event) {
  const ProgressState next = NextProgressState(taskbarState_, event);
  if (next == taskbarState_) return;
  taskbarState_ = next;
  Window().ShowTaskbarProgress(this, taskbarState_, taskbarPermille_);
}

void UpdateJob::StageProgressBegins(const DownloadList& downloads, bool verifying) {
  std::vector<std::optional<std::uint64_t>> sizes;
  sizes.reserve(downloads.size());
  // A file that a verifying build does not request weighs what an unsized one does.
  for (const DownloadRecord& record : downloads) {
    // A file with a compressed form weighs what that moves, whichever way it comes.
    const std::optional<std::uint64_t> moves = verifying && record.compressed && record.size
                                                   ? std::optional<std::uint64_t>(std::min(*record.size, record.compressed->size))
                                                   : record.size;
    sizes.push_back(verifying && record.sha256.empty() ? std::nullopt : moves);
  }
  stageProgress_.emplace(sizes);
  taskbarPermille_ = 0;
  fileBeganPermille_ = 0;
  TaskbarShows(RunEvent::kStageBegins);
}

void UpdateJob::StageFileBegins() {
  if (!stageProgress_) return;
  stageProgress_->BeginFile();
  const int value = stageProgress_->Value();
  ShowStageValue(value - fileBeganPermille_);
  fileBeganPermille_ = value;
}

void UpdateJob::StageFileFailed() { TaskbarShows(RunEvent::kFileFailed); }

void UpdateJob::StageProgressEnds() {
  if (!stageProgress_) return;
  stageProgress_->Finish();
  ShowStageValue(0);
  stageProgress_.reset();
}

void UpdateJob::StageTransferBegins(std::int64_t announced) {
  if (stageProgress_) stageProgress_->Announce(announced);
}

void UpdateJob::StageTransferMoves(std::int64_t bytesSoFar) {
  if (!stageProgress_) return;
  stageProgress_->Moves(bytesSoFar);
  ShowStageValue(0);
}

void UpdateJob::ShowStageValue(int endedFileWeight) {
  const int value = stageProgress_->Value();
  // Called for every block read: the window hears of it in hundredths, at
  // most about a hundred times a stage besides the ends of large files.
  if (!ShowsTaskbarValue(taskbarPermille_, value, endedFileWeight)) return;
  taskbarPermille_ = value;
  if (taskbarState_ != ProgressState::kNone) Window().ShowTaskbarProgress(this, taskbarState_, taskbarPermille_);
}

}  // namespace orv::job
