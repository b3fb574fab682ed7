#include "job/job_environment.h"

#include "win/user_interaction.h"

namespace orv::job {

JobEnvironment DesktopJobEnvironment(app::UpdateWindowLink window) {
  return JobEnvironment{std::move(window), &win::AskYesNoWarning, &win::OpenWithShell, {}};
}

}  // namespace orv::job
