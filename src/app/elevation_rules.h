// When the updater starts itself again with administrator rights, and what the
// unelevated instance does once that instance has ended. Free of Win32.
//
// The installation lives where a standard user may not be allowed to write
// (under Program Files). The unelevated instance probes the client's folder;
// only a refusal of access is a reason to elevate: any other failure (a missing
// folder, a read-only medium) is not something rights can mend, and the window
// then shows what goes wrong as it happens. Rights are asked for only when no
// one but the administrators can change what the elevated instance would run
// and read: the updater's folder, its executable, its language files and its
// journal, judged by their security descriptors (never by a caller's token).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv::app {

// What creating and deleting a new file in a folder came to.
enum class FolderAccess { kWritable, kAccessDenied, kOtherFailure };

// Whether anyone but the administrators can change the updater's own files
// (its folder, its executable, its language files, its journal).
enum class UpdaterSafety {
  kNotWritableByUser,  // an elevated instance would run and read only what administrators alone can change
  kWritableByUser,     // someone else (the invoking user among them, maybe) can change some of it
  kUnknown,  // some security could not be read: treated as writable
};

enum class StartUpRoute {
  kRunHere,                 // this instance shows its window and updates
  kRelaunchElevated,        // this instance starts an elevated one and waits for it
  kRunHereNotSafeToElevate  // rights would be needed, but the user can change the updater: runs here and says so
};

// An instance started as the elevated child never elevates again (so that a
// system where "runas" grants nothing cannot loop), nor does an elevated one.
StartUpRoute ChooseStartUpRoute(FolderAccess installation, UpdaterSafety updater, bool runsElevated,
                                bool elevatedChild);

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

// The argument that marks the elevated child, followed by the word that ties
// it to the instance that started it (ElevatedChildToken).
inline constexpr std::wstring_view kElevatedChildArgument = L"--elevated-child";

// The word after kElevatedChildArgument in the command-line arguments (without
// the program's name), each one whole word, quoted or not; nullopt when the
// argument is not there or the word is not a well-formed token.
std::optional<std::wstring> ElevatedChildToken(std::wstring_view arguments);
// A token is 32 lower-case hexadecimal digits.
bool IsWellFormedChildToken(std::wstring_view token);
// The arguments the parent starts the child with.
std::wstring ElevatedChildArguments(std::wstring_view token);

// The child's exit code carries one private value back to the parent, which
// alone reads it (from the process handle it was given): whether the user
// asked for the client to be started again, or that the child found the
// updater's files open to the invoking user and did nothing.
inline constexpr unsigned long kChildExitStartClient = 0x4F52;
inline constexpr unsigned long kChildExitNotSafe = 0x4F53;
unsigned long ChildExitCode(bool startClient);

// What the unelevated instance does after asking for the elevated one.
struct AfterRelaunch {
  bool showWindow = false;   // runs as if it had not asked: the child never ran
  bool sayRefused = false;   // its window says that rights were not granted
  bool sayNotSafe = false;   // its window says that rights were not asked for
  bool startClient = false;  // the child asked for the client
};
AfterRelaunch ChooseAfterRelaunch(const RelaunchOutcome& outcome);

}  // namespace orv::app
