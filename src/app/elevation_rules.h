// When the updater starts itself again with administrator rights, and what the
// unelevated instance does once that instance has ended. Free of Win32.
//
// The installation lives where a standard user may not be allowed to write
// (under Program Files). The unelevated instance probes the client's folder
// and its own; only a refusal of access is a reason to elevate: any other
// failure (a missing folder, a read-only medium) is not something rights can
// mend, and the window then shows what goes wrong as it happens.
#pragma once

#include <span>
#include <string_view>

namespace orv::app {

// What creating and deleting a new file in a folder came to.
enum class FolderAccess { kWritable, kAccessDenied, kOtherFailure };

enum class StartUpRoute {
  kRunHere,           // this instance shows its window and updates
  kRelaunchElevated,  // this instance starts an elevated one and waits for it
};

// An instance started as the elevated child never elevates again (so that a
// system where "runas" grants nothing cannot loop), nor does an elevated one.
StartUpRoute ChooseStartUpRoute(std::span<const FolderAccess> folders, bool runsElevated, bool elevatedChild);

// What asking for the elevated instance came to.
enum class RelaunchResult {
  kEnded,       // it ran and has ended; its exit code is known
  kRefused,     // the user did not consent
  kNotStarted,  // the system could not start it
  kNotWaited,   // it was started, but there is no handle to wait on
};

struct RelaunchOutcome {
  RelaunchResult result = RelaunchResult::kNotStarted;
  unsigned long exitCode = 0;  // with kEnded
  unsigned long error = 0;     // the system's error code with kRefused and kNotStarted
};

// The argument that marks the elevated child. The parent holds the single-
// instance guard while it waits, so the child runs despite it.
inline constexpr std::wstring_view kElevatedChildArgument = L"--elevated-child";

// True when the command-line arguments (without the program's name) hold
// kElevatedChildArgument as one whole argument, quoted or not.
bool HasElevatedChildArgument(std::wstring_view arguments);

// The child's exit code carries one private bit back to the parent, which
// alone reads it (from the process handle it was given): whether the user
// asked for the client to be started again.
inline constexpr unsigned long kChildExitStartClient = 0x4F52;
unsigned long ChildExitCode(bool startClient);

// What the unelevated instance does after asking for the elevated one.
struct AfterRelaunch {
  bool showWindow = false;        // runs as if it had not asked: the child never ran
  bool sayRefused = false;        // its window says that rights were not granted
  bool startClient = false;       // the child asked for the client
};
AfterRelaunch ChooseAfterRelaunch(const RelaunchOutcome& outcome);

}  // namespace orv::app
