// What the update job talks to besides the network and the files: the window,
// the user's answers, the shell and the trust it was built with. The program
// uses the desktop's own; tests answer the questions themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "job/job_window.h"
#include "manifest/release_trust.h"

namespace orv::job {

// The places where a job looks at its stop mark.
enum class CheckPoint { kBeforeFetch, kBeforeSelect, kBeforeDownload, kBeforeFile, kBeforeInstall, kAfterStore };

struct JobEnvironment {
  std::shared_ptr<const JobWindow> window;
  // A Yes/No question with the question icon and no owner window; true for Yes.
  std::function<bool(const std::wstring& text, const std::wstring& caption)> askYesNo;
  // Starts a program through the shell: empty when it started, else why not.
  std::function<std::wstring(const std::wstring& path)> openProgram;
  // Called at every check point just before the stop mark is read; lets tests
  // stop a job at an exact place. Empty in the program.
  std::function<void(CheckPoint)> beforeCheckPoint;
  // Which releases the job believes.
  manifest::ReleaseTrust trust = manifest::BuiltInReleaseTrust();
  // The running updater, which a release's own updater replaces: its
  // executable (full path; none when empty) and its version.
  std::wstring updaterExecutable = {};
  std::wstring updaterVersion = {};
  // The bytes free on a folder's volume, for tests; empty: the system's answer.
  std::function<std::optional<std::uint64_t>(const std::wstring& folder)> freeSpace = {};
  // Starts `finisher`, a copy of the running updater beside it, to put the
  // updater's new executable in place once this process has ended
  // (job/self_update_finish.h). False, with `error`, when it cannot be
  // started; without one the updater keeps its executable.
  std::function<bool(const std::wstring& finisher, std::wstring& error)> startFinisher = {};
};

// The desktop's message box and shell, and the built-in trust.
JobEnvironment DesktopJobEnvironment(std::shared_ptr<const JobWindow> window);

}  // namespace orv::job
