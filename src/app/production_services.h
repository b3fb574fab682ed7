// The real parts behind the update window's start-up check, start clicks and job.
#pragma once

#include <functional>
#include <string>

#include "app/elevation.h"
#include "app/update_window.h"

namespace orv::app {

// `startClient`, when given, is what the update job calls instead of starting
// the client itself through the shell.
UpdateWindowServices ProductionServices(std::function<void(const std::wstring& path)> startClient = {});

// The real probe, token check and "runas" start of this program.
ElevationServices DesktopElevationServices();

}  // namespace orv::app
