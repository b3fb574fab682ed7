/*
 * Turns the byte counts of many transfers into one value in thousandths, and decides what the
 * task-bar button shows. The constructor fixes each file's weight and their total; arriving bytes
 * become a part of that weight, and SetPart adds only the growth to done_, which Value divides by
 * the total. The current file is the one at next_ - 1, so Announce and Moves do nothing before the
 * first BeginFile.
 */
#include "job/stage_progress.h"

#include <algorithm>
#include <limits>

namespace orv::job {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// What a file weighs where no file has a size: large enough that a part of it
// still shows in thousandths of the stage.
constexpr std::uint64_t kUnit = 1'000'000;

// Sizes come from a release; a sum past 2^64 saturates instead of wrapping.
std::uint64_t AddCapped(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

// `weight` x part / whole, rounded down, exact; part is at most whole.
std::uint64_t Share(std::uint64_t weight, std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return 0;
  // The product can pass 64 bits, so it is formed in 128; the result is at most `weight` and fits
  // again.
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(weight) * part / whole);
}

}  // namespace

StageProgress::StageProgress(const std::vector<std::optional<std::uint64_t>>& sizes) : sizes_(sizes) {
  std::uint64_t sizedSum = 0;
  std::size_t sized = 0;
  for (const std::optional<std::uint64_t>& size : sizes_) {
    if (!size) continue;
    sizedSum = AddCapped(sizedSum, *size);
    ++sized;
  }
  // Sizes 300, none and 100 give the middle file the weight 200 and a total of 600. The minimum of
  // 1 lets unsized files count when all sized ones are empty.
  unsizedWeight_ = sized == 0 ? kUnit : std::max<std::uint64_t>(1, sizedSum / sized);
  for (std::size_t i = 0; i < sizes_.size(); ++i) total_ = AddCapped(total_, Weight(i));
  parts_.assign(sizes_.size(), 0);
  announced_.assign(sizes_.size(), 0);
  // Files that all weigh nothing (every size 0) count one unit each.
  if (total_ == 0 && !sizes_.empty()) {
    // Without sizes, Weight returns kUnit for each file, so two empty files total 2000000.
    for (std::optional<std::uint64_t>& size : sizes_) size.reset();
    unsizedWeight_ = kUnit;
    for (std::size_t i = 0; i < sizes_.size(); ++i) total_ = AddCapped(total_, kUnit);
  }
}

std::uint64_t StageProgress::Weight(std::size_t index) const {
  const std::optional<std::uint64_t>& size = sizes_[index];
  return size ? *size : unsizedWeight_;
}

void StageProgress::SetPart(std::size_t index, std::uint64_t part) {
  // Parts only grow, so the value never falls.
  if (part <= parts_[index]) return;
  done_ = AddCapped(done_, part - parts_[index]);
  parts_[index] = part;
}

void StageProgress::BeginFile() {
  if (next_ >= sizes_.size()) return;
  // The earlier file gets its full weight even if its transfer fell short, so the bar can still
  // reach the end.
  if (next_ > 0) SetPart(next_ - 1, Weight(next_ - 1));
  ++next_;
}

void StageProgress::Announce(std::int64_t length) {
  if (next_ > 0) AnnounceAt(next_ - 1, length);
}

void StageProgress::Moves(std::int64_t bytes) {
  if (next_ > 0) MovesAt(next_ - 1, bytes);
}

void StageProgress::AnnounceAt(std::size_t index, std::int64_t length) {
  if (index < announced_.size()) announced_[index] = length;
}

void StageProgress::MovesAt(std::size_t index, std::int64_t bytes) {
  if (index >= sizes_.size() || bytes <= 0) return;
  const std::uint64_t weight = Weight(index);
  const std::uint64_t arrived = static_cast<std::uint64_t>(bytes);
  std::uint64_t part = 0;
  if (sizes_[index]) {
    // A transfer that brings more than the release's size cannot count beyond its weight.
    part = std::min(arrived, weight);
  } else if (announced_[index] > 0) {
    const std::uint64_t announced = static_cast<std::uint64_t>(announced_[index]);
    // With weight 200 and 50 bytes announced, 20 arrived bytes count as 80.
    part = Share(weight, std::min(arrived, announced), announced);
  }
  SetPart(index, part);
}

void StageProgress::Finish() {
  for (std::size_t i = 0; i < sizes_.size(); ++i) SetPart(i, Weight(i));
  done_ = total_;
  // This puts the current index past the last file, so later calls to BeginFile, Announce and
  // Moves change nothing.
  next_ = sizes_.size() + 1;
}

int StageProgress::Value() const {
  if (total_ == 0) return kScale;
  const std::uint64_t done = std::min(done_, total_);
  // With 380 of 600 done this gives 633.
  return static_cast<int>(Share(kScale, done, total_));
}

ProgressState NextProgressState(ProgressState shown, RunEvent event) {
  using enum ProgressState;
  switch (event) {
    case RunEvent::kJobStarts:
    case RunEvent::kSucceeded:
      return kNone;
    case RunEvent::kStageBegins:
      return kNormal;
    case RunEvent::kFileFailed:
    case RunEvent::kFailed:
      // Only a normal button turns to error, so a paused one stays paused and an empty one stays
      // empty.
      return shown == kNormal ? kError : shown;
    case RunEvent::kStopped:
    case RunEvent::kDeclined:
      return shown == kNone ? kNone : kPaused;
  }
  return shown;
}

bool ShowsTaskbarValue(int shown, int value, int endedFileWeight) {
  if (value == shown) return false;
  // Within a file, a button showing 500 is not told of 509 but is told of 510.
  return value - shown >= kTaskbarStep || value >= StageProgress::kScale || endedFileWeight >= kTaskbarStep;
}

}  // namespace orv::job
