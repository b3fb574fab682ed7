// Between download and install: every file to be installed is staged, held and
// matches what the release signed, or nothing is installed and the client is
// not even asked to close.
#include "job/staged_file_check.h"
#include "job/update_job.h"
#include "win/diagnostic_log.h"
#include "win/held_file.h"

namespace orv::job {

StageResult UpdateJob::CheckStagedFiles(StagedFiles& staged, bool verifying) {
  try {
    const std::vector<bool> installed = InstalledAtItsPlace(staged);
    const StagedFile* firstFailure = nullptr;
    size_t failures = 0;
    for (size_t i = 0; i < staged.size(); ++i) {
      if (!installed[i]) continue;
      StagedFile& file = staged[i];
      bool wrong = false;
      const std::wstring failure = HoldAndCheckStagedFile(file, verifying, &wrong);
      if (failure.empty()) continue;
      win::LogEvent(L"[check] " + file.record.Place() + L" cannot be installed: " + failure);
      // A file that is not what was signed is of no use to a later run either.
      if (wrong && file.held) {
        file.held->Discard();
        file.held.reset();
      }
      if (!firstFailure) firstFailure = &file;
      ++failures;
    }
    if (!firstFailure) return StageResult::kGoOn;
    win::LogEvent(L"[check] " + std::to_wstring(failures) + L" of " + std::to_wstring(staged.size()) +
                  L" files missing or wrong: nothing installed, the client not asked to close");
    // A stop meanwhile has said all there is to say.
    if (Terminated()) return StageResult::kStopped;
    Status(firstFailure->record.fileName + Messages().Pslupdatefile);
    return StageResult::kFailed;
  } catch (...) {
    return StageResult::kFailed;
  }
}

}  // namespace orv::job
