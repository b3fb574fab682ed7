#include "job/job_environment.h"

#include "win/user_interaction.h"

namespace orv::job {

JobEnvironment DesktopJobEnvironment(std::shared_ptr<const JobWindow> window) {
  return JobEnvironment{std::move(window), &win::AskYesNoWarning, &win::OpenWithShell, {},
                        manifest::BuiltInReleaseTrust()};
}

}  // namespace orv::job
