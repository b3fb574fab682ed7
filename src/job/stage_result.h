// How a stage of the update job ended.
#pragma once

namespace orv::job {

enum class StageResult {
  kGoOn,             // the next stage follows
  kStopped,          // the stage met the job's stop mark: the job ends silently
  kFailed,           // the job reports the failure (or the stage has) and gives the buttons back
  kNothingToUpdate,  // selection: the installed release is the newest
};

}  // namespace orv::job
