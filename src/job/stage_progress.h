// The download stage's progress as a whole, as the task-bar button shows it,
// and the state that button is in as a run goes on. Platform-free.
//
// The stage weighs each selected file by the size the release gives for it,
// so the bar moves with the bytes of all files. A file without a size weighs
// what the sized files weigh on average (all the same when none has a size),
// and moves through its weight as its transfer moves through the length it
// announced (not at all when it announced none). So the whole is fixed when the
// stage begins, and the value never falls. Files fetched ahead of the current
// one count what they have received, so the value follows every transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/progress_state.h"

namespace orv::job {

class StageProgress {
 public:
  // The value's scale: progress is given in thousandths of the stage.
  static constexpr int kScale = 1000;

  // One entry per file of the stage, in the order they are fetched: the size
  // the release gives, or nullopt.
  explicit StageProgress(const std::vector<std::optional<std::uint64_t>>& sizes);

  // The next file begins; the one before it, if any, counts as done.
  void BeginFile();
  // The current file's transfer announced `length` bytes (0 or less: none).
  void Announce(std::int64_t length);
  // `bytes` of the current file's transfer have arrived so far.
  void Moves(std::int64_t bytes);
  // The same for the file at `index`, current or not.
  void AnnounceAt(std::size_t index, std::int64_t length);
  void MovesAt(std::size_t index, std::int64_t bytes);
  // Every file counts as done.
  void Finish();

  // The part done, 0 to kScale, rounded down; kScale for a stage without files.
  int Value() const;

 private:
  std::uint64_t Weight(std::size_t index) const;

  std::vector<std::optional<std::uint64_t>> sizes_;
  std::uint64_t unsizedWeight_ = 1;
  std::uint64_t total_ = 0;
  void SetPart(std::size_t index, std::uint64_t part);

  std::vector<std::uint64_t> parts_;      // of each file's weight, what is done
  std::vector<std::int64_t> announced_;  // what each file's transfer announced
  std::uint64_t done_ = 0;                // the sum of parts_
  std::size_t next_ = 0;                  // index of the file after the current one
};

// Whether the button is told of `value` when it shows `shown`. Each hand-over
// to the window costs a trip to the UI thread, and thousands of small files
// would otherwise cost one or two each: the value goes over in steps of a
// hundredth, at the end of the stage, and where a file that weighed a
// hundredth or more has ended (`endedFileWeight`, in thousandths; 0 within a
// file), so that the button stands exactly at each large file's end.
inline constexpr int kTaskbarStep = 10;
bool ShowsTaskbarValue(int shown, int value, int endedFileWeight);

// What happens to a run, as far as the task-bar button cares.
enum class RunEvent {
  kJobStarts,    // a start button was pressed
  kStageBegins,  // the download stage begins
  kFileFailed,   // a file was not fetched, or not taken
  kStopped,      // the user stopped the job
  kDeclined,     // the user declined to close the client
  kFailed,       // the run ended as failed
  kSucceeded,    // the run installed the release
};

// The state the button shows after `event`, when it showed `shown`. A run shows
// nothing until its download stage begins, so a run that fails or is stopped
// before it leaves nothing; a stop outranks a failure that follows it; a new
// start and a success clear the button.
ProgressState NextProgressState(ProgressState shown, RunEvent event);

}  // namespace orv::job
