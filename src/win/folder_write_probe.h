// Whether this process may create files in a folder, found out by doing it.
#pragma once

#include <string>

namespace orv::win {

// Creates a new, uniquely named file in `folder` (with its trailing separator)
// and deletes it again; 0 when that worked, else the system's error code of the
// creation (ERROR_ACCESS_DENIED when the user may not write there). The file is
// opened delete-on-close, so not even a kill leaves it behind; its name is one
// of the updater's temporary names. Any thread.
unsigned long ProbeFolderWrite(const std::wstring& folder);

}  // namespace orv::win
