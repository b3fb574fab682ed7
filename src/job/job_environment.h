// What the update job talks to besides the network and the files: the window,
// the user's answers and the shell. The program uses the desktop's own; tests
// answer the questions themselves.
#pragma once

#include <functional>
#include <string>

#include "app/update_window_link.h"

namespace orv::job {

// The places where a job looks at its stop mark.
enum class CheckPoint { kBeforeFetch, kBeforeSelect, kBeforeDownload, kBeforeFile, kBeforeInstall, kAfterStore };

struct JobEnvironment {
  app::UpdateWindowLink window;
  // A Yes/No question with the warning icon and no owner window; true for Yes.
  std::function<bool(const std::wstring& text, const std::wstring& caption)> askYesNo;
  // Starts a program through the shell.
  std::function<void(const std::wstring& path)> openProgram;
  // Called at every check point just before the stop mark is read; lets tests
  // stop a job at an exact place. Empty in the program.
  std::function<void(CheckPoint)> beforeCheckPoint;
};

// The desktop's message box and shell.
JobEnvironment DesktopJobEnvironment(app::UpdateWindowLink window);

}  // namespace orv::job
