// The folder of the running test program, where the build puts the programs
// and scripts that tests start (Orv.exe, update_server\).
#pragma once

#include <string>

namespace orv::test {

// With its trailing backslash; empty when the system cannot say.
std::wstring ProgramFolder();

}  // namespace orv::test
