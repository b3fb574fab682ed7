// The real parts behind the update window's start-up check, start clicks and job.
#pragma once

#include "app/update_window.h"

namespace orv::app {

UpdateWindowServices ProductionServices();

}  // namespace orv::app
