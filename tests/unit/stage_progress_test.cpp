/*
 * Pins down how StageProgress turns file sizes and byte counts into a value from 0 to 1000, and
 * how NextProgressState and ShowsTaskbarValue decide what is shown of it. The value is the weight
 * done divided by the weight of all files, rounded down, and it never goes back within a stage.
 * Most checks are table rows, run by the loop below each table, which compares after each step so
 * that steps expected to change nothing are tested too.
 */
#include <gtest/gtest.h>

#include <limits>

#include "job/stage_progress.h"

namespace orv::job {
namespace {

using Sizes = std::vector<std::optional<std::uint64_t>>;

// One step of a stage and the value it leaves.
struct Step {
  enum Op { kBegin, kAnnounce, kMoves, kFinish } op;
  // Read for kAnnounce and kMoves only; the other steps pass 0.
  std::int64_t bytes;
  int value;
};

TEST(StageProgress, WholeStageValue) {
  constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
  constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int64_t>::max();
  using enum Step::Op;
  struct Case {
    const char* what;
    Sizes sizes;
    std::vector<Step> steps;
  };
  // Sizes 100 and 300 make a total of 400, so 50 bytes of the first file give 125, and 150 of the
  // second give (100 + 150) / 400 = 625 thousandths. Beside 100 and 300 an unsized file weighs
  // their average, 200 of 600; 25 of its announced 50 bytes are 100 / 600, which is 166 rounded
  // down. The kHuge row expects 499, just under half, which a wrapped sum could not give.
  const Case cases[] = {
      {"bytes of all files, by signed size",
       {100, 300},
       {{kBegin, 0, 0}, {kMoves, 50, 125}, {kMoves, 100, 250}, {kBegin, 0, 250}, {kMoves, 150, 625},
        {kMoves, 300, 1000}, {kFinish, 0, 1000}}},
      {"thousandths are rounded down", {3}, {{kBegin, 0, 0}, {kMoves, 1, 333}, {kMoves, 2, 666}, {kMoves, 3, 1000}}},
      {"more bytes than signed count as the signed size", {100, 100}, {{kBegin, 0, 0}, {kMoves, 500, 500}}},
      {"a signed file ignores the announced length", {100, 100},
       {{kBegin, 0, 0}, {kAnnounce, 1000, 0}, {kMoves, 50, 250}}},
      {"a transfer that starts again never moves the value back", {100},
       {{kBegin, 0, 0}, {kMoves, 80, 800}, {kMoves, 10, 800}, {kMoves, 90, 900}}},
      {"a file that fails counts as done when the next begins", {100, 100},
       {{kBegin, 0, 0}, {kMoves, 10, 50}, {kBegin, 0, 500}}},
      {"an unsized file weighs the average and follows its announced length", {std::nullopt, 100, 300},
       {{kBegin, 0, 0}, {kAnnounce, 50, 0}, {kMoves, 25, 166}, {kMoves, 50, 333}, {kMoves, 999, 333},
        {kBegin, 0, 333}, {kMoves, 100, 500}}},
      {"an unsized file without an announced length stands still", {std::nullopt, 100},
       {{kBegin, 0, 0}, {kAnnounce, 0, 0}, {kMoves, 40, 0}, {kAnnounce, -1, 0}, {kMoves, 60, 0}, {kBegin, 0, 500}}},
      {"no sizes at all: one unit per file", {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
       {{kBegin, 0, 0}, {kBegin, 0, 250}, {kAnnounce, 10, 250}, {kMoves, 5, 375}, {kBegin, 0, 500}, {kFinish, 0, 1000}}},
      {"every size 0: one unit per file", {0, 0}, {{kBegin, 0, 0}, {kBegin, 0, 500}, {kFinish, 0, 1000}}},
      {"a file of size 0 weighs nothing beside others", {0, 100}, {{kBegin, 0, 0}, {kBegin, 0, 0}, {kMoves, 50, 500}}},
      {"files past 4 GB", {5'000'000'000ULL, 5'000'000'000ULL},
       {{kBegin, 0, 0}, {kMoves, 2'500'000'000LL, 250}, {kBegin, 0, 500}, {kMoves, 4'999'999'999LL, 999}}},
      {"sizes whose sum passes 2^64 do not wrap", {kHuge, 2},
       {{kBegin, 0, 0}, {kMoves, kMaxBytes, 499}, {kFinish, 0, 1000}}},
      {"bytes before the first file change nothing", {100}, {{kMoves, 50, 0}, {kBegin, 0, 0}}},
      {"more files begun than the stage has", {100}, {{kBegin, 0, 0}, {kMoves, 100, 1000}, {kBegin, 0, 1000}}},
      {"a stage without files is done", {}, {{kBegin, 0, 1000}, {kFinish, 0, 1000}}},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh object, because the value reached by one row would otherwise hold up
    // the next.
    StageProgress progress(c.sizes);
    int stepIndex = 0;
    for (const Step& step : c.steps) {
      switch (step.op) {
        case kBegin: progress.BeginFile(); break;
        case kAnnounce: progress.Announce(step.bytes); break;
        case kMoves: progress.Moves(step.bytes); break;
        case kFinish: progress.Finish(); break;
      }
      EXPECT_EQ(progress.Value(), step.value) << c.what << ", step " << stepIndex;
      ++stepIndex;
    }
  }
}

TEST(StageProgress, FilesFetchedAheadCountTheirBytes) {
  // The known sizes average 400 / 3, rounded down to 133, so the total is 533 and 100 bytes of
  // file 3 give 187.
  StageProgress progress(Sizes{100, 100, std::nullopt, 200});  // the unsized file weighs 133
  progress.BeginFile();
  progress.MovesAt(3, 100);  // ahead of the current file
  EXPECT_EQ(progress.Value(), 187);
  // Moves counts for the current file, index 0: (100 + 50) / 533 gives 281.
  progress.Moves(50);
  EXPECT_EQ(progress.Value(), 281);
  progress.AnnounceAt(2, 10);
  // Half of 133 is taken as 66, and 216 / 533 gives 405; keeping the fraction would give 406.
  progress.MovesAt(2, 5);  // half of an unsized file's announced length
  EXPECT_EQ(progress.Value(), 405);
  progress.MovesAt(3, 50);  // a transfer that starts again never moves the value back
  EXPECT_EQ(progress.Value(), 405);
  progress.BeginFile();  // the first file is done
  EXPECT_EQ(progress.Value(), 499);
  progress.BeginFile();  // so is the second, which had not moved
  // File 2 had 5 of its 10 bytes and now counts in full, while file 3 keeps the 100 fetched ahead:
  // (100 + 100 + 133 + 100) / 533 gives 812.
  progress.BeginFile();
  EXPECT_EQ(progress.Value(), 812);
  progress.MovesAt(3, 200);
  EXPECT_EQ(progress.Value(), 1000);
  progress.MovesAt(7, 10);  // no such file
  EXPECT_EQ(progress.Value(), 1000);
}

TEST(StageProgress, StateAfterEachEvent) {
  using enum ProgressState;
  using enum RunEvent;
  // Rows: the event; columns: the state shown before it (none, normal, paused, error).
  struct Row {
    RunEvent event;
    ProgressState after[4];
  };
  // Must keep the column order of Row::after, since the loop uses one index for both.
  const ProgressState shown[4] = {kNone, kNormal, kPaused, kError};
  // A failure does not replace a pause, but a stop does replace an error. With no state shown,
  // failures and stops leave it so; only kStageBegins brings a state up from none.
  const Row rows[] = {
      {kJobStarts, {kNone, kNone, kNone, kNone}},
      {kStageBegins, {kNormal, kNormal, kNormal, kNormal}},
      {kFileFailed, {kNone, kError, kPaused, kError}},
      {kStopped, {kNone, kPaused, kPaused, kPaused}},
      {kDeclined, {kNone, kPaused, kPaused, kPaused}},
      {kFailed, {kNone, kError, kPaused, kError}},
      {kSucceeded, {kNone, kNone, kNone, kNone}},
  };
  for (const Row& row : rows) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(NextProgressState(shown[i], row.event), row.after[i])
          << "event " << static_cast<int>(row.event) << " after state " << i;
    }
  }
}

TEST(StageProgress, TaskbarHearsOfTheValueInSteps) {
  struct Case {
    int shown, value, endedFileWeight;
    bool shows;
    const char* what;
  };
  // Values are thousandths, so a gain of 10 is the hundredth that shows. Smaller gains show in two
  // cases: on reaching 1000, and when a file of large weight ended, as 745 to 750 with weight 300
  // but not 700 to 705 with weight 9.
  const Case cases[] = {
      {0, 0, 0, false, "nothing new"},
      {0, 9, 0, false, "less than a hundredth within a file"},
      {0, 10, 0, true, "a hundredth"},
      {340, 999, 0, true, "far ahead"},
      {995, 1000, 0, true, "the end of the stage always shows"},
      {700, 705, 0, false, "small files end without a hand-over each"},
      {700, 705, 9, false, "a small file ended"},
      {745, 750, 300, true, "a large file ended: the button stands at its end"},
      {750, 750, 300, false, "already shown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShowsTaskbarValue(c.shown, c.value, c.endedFileWeight), c.shows) << c.what;
  }
}

}  // namespace
}  // namespace orv::job
