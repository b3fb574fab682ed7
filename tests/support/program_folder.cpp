/*
 * Forwards to the Windows layer on each call, caching nothing.
 */
#include "support/program_folder.h"

#include "win/file_operations.h"

namespace orv::test {

std::wstring ProgramFolder() { return win::ExecutableFolder(); }

}  // namespace orv::test
