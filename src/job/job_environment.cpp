/*
 * Fills a job's environment with the program's own functions, trust, path and version.
 */
#include "job/job_environment.h"

#include "base/build_identity.h"
#include "job/self_update_finish.h"
#include "win/file_operations.h"
#include "win/user_interaction.h"

namespace orv::job {

JobEnvironment DesktopJobEnvironment(std::shared_ptr<const JobWindow> window) {
  // The values go in by position, so their order must be that of the members; the two {} leave
  // beforeCheckPoint and freeSpace empty.
  return JobEnvironment{std::move(window),
                        &win::AskYesNo,
                        &win::OpenWithShell,
                        {},
                        manifest::BuiltInReleaseTrust(),
                        win::ExecutablePath(),
                        build::UpdaterVersion(),
                        {},
                        &StartSelfUpdateFinisher};
}

}  // namespace orv::job
