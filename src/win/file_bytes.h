// Whole-file reading with the wide-character file API, so that any file name
// works whatever the system's code page is.
#pragma once

#include <optional>
#include <string>

namespace orv::win {

// The file's bytes, or nullopt when it is missing, a folder, or cannot be read.
// Other writers are not locked out while it is read.
std::optional<std::string> ReadWholeFile(const std::wstring& path);

}  // namespace orv::win
