// The process's elevation, and starting a program with administrator rights
// (the shell's "runas", which asks the user for consent).
#pragma once

#include <string>

namespace orv::win {

// True when the process token is elevated (TokenElevation); false when it is
// not or cannot be read.
bool RunsElevated();

struct ElevatedRun {
  bool started = false;
  unsigned long error = 0;      // why it was not started (ERROR_CANCELLED: no consent)
  bool waited = false;          // started and waited for until it ended
  unsigned long exitCode = 0;   // with `waited`
};

// Starts `program` with `arguments` in `folder` through the shell's "runas"
// verb and waits, without limit, until it has ended. Blocks the calling
// thread, which should own no window: nothing is pumped while it waits.
ElevatedRun StartElevatedAndWait(const std::wstring& program, const std::wstring& arguments,
                                 const std::wstring& folder);

}  // namespace orv::win
