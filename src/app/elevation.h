// The start before the window: an installation this user cannot write is
// updated by a second, elevated instance of the updater, which the first one
// starts and waits for; the client is started again by the first one, so it
// never runs with the rights the update needed. UI thread of the program.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/elevation_rules.h"
#include "win/write_access.h"

namespace orv::app {

class UpdateWindow;

// The parts of the start that touch the system. The program wires the real
// ones (DesktopElevationServices); tests put their own in.
// Whether others than the administrators can change the updater: the first
// path found open to them (or whose security could not be read), and why.
struct UpdaterCheck {
  UpdaterSafety safety = UpdaterSafety::kUnknown;
  std::wstring finding;
};

struct ElevationServices {
  // Creates and deletes a new file in `folder`: 0, or the system's error code.
  std::function<unsigned long(const std::wstring& folder)> probeFolder;
  // Judges the updater's folder `appDir`, its executable, its language files
  // and its journal by their security descriptors alone.
  std::function<UpdaterCheck(const std::wstring& appDir)> checkUpdater;
  std::function<bool()> runsElevated;
  // Starts this program again with administrator rights and `arguments`, and
  // waits until it has ended.
  std::function<RelaunchOutcome(const std::wstring& arguments)> relaunchElevated;
  // Starts the client as this process's user.
  std::function<void(const std::wstring& path)> startClient;
};

struct StartUpPlan {
  bool showWindow = true;          // false: an elevated instance did the work, or this child may not act; it ends
  bool elevationRefused = false;   // the window says that rights were not granted
  bool elevationNotSafe = false;   // the window says that rights were not asked for
  bool refuseReparsePoints = false;  // runs with administrator rights: no file operation follows a junction
  unsigned long exitCode = 0;      // the child's, when it ends before its window
};

// The first instance's side, or the elevated child's.
struct StartRole {
  bool elevatedChild = false;
};

// Probes the client's folder (above `appDir`, the updater's own with its
// trailing backslash), and when it refuses access to this unelevated user and
// that user cannot change the updater's files, starts the elevated child and
// waits for it, then starts the client if the child asks for it; where the
// user can change them, runs here and says so. The child checks the
// updater's files again before it acts. Each step goes to the diagnostic log
// (set to the one in `appDir`). The child never elevates.
StartUpPlan PrepareStart(const ElevationServices& services, const std::wstring& appDir, const StartRole& role);

// The real check behind ElevationServices::checkUpdater, with the updater's
// `executable` (the running one): the folder, the executable, the language
// folder and every file in it, and the journal (those two may be missing)
// may be changed only by SYSTEM, Administrators and TrustedInstaller, as
// `judge` reads each path's security.
using PathJudge = std::function<win::WriteAccessFinding(const std::wstring& path)>;
UpdaterCheck CheckUpdaterFiles(const std::wstring& appDir, const std::wstring& executable,
                               const PathJudge& judge = win::WriteAccessOf);

// The status line the plan calls for, in the window's language; call once the
// window has been created.
void ShowStartUpNotes(UpdateWindow& window, const StartUpPlan& plan);

// The client's program, as the updater starts it again.
std::wstring ClientProgramOf(const std::wstring& appDir);

// The elevated child's side: where the update job would start the client, the
// child notes the request for its exit code and closes its window, so that
// the waiting parent starts the client at once. Copies share one request.
class ClientStartRequest {
 public:
  // What the job calls instead of starting the client; any thread.
  std::function<void(const std::wstring& path)> Recorder() const;
  // The window to close once the client is asked for; UI thread, after it is created.
  void SetWindow(HWND window) const { state_->window = window; }
  bool Asked() const { return state_->asked; }
  // The child's exit code: it tells the parent whether to start the client.
  unsigned long ExitCode() const { return ChildExitCode(Asked()); }

 private:
  struct State {
    std::atomic<bool> asked{false};
    std::atomic<HWND> window{nullptr};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace orv::app
