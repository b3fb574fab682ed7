// Where the program's later loads of system libraries look.
#pragma once

namespace orv::win {

// The libraries the program loads on first use (HTTP, cryptography, COM, the
// shell) come from the system folder only, never from the program's own
// folder, which may be writable by others than whoever runs it (above all
// when it runs elevated). Call first thing; does nothing where the system
// lacks the setting.
void LoadLibrariesFromSystemFolderOnly();

}  // namespace orv::win
