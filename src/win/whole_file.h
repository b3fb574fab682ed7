// Whole-file reads and replacements on the wide-character file API, so that
// paths with Chinese (or any) characters work whatever the ANSI code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv::win {

// True when `path` names an existing file; false for a folder or nothing.
bool IsExistingFile(const std::wstring& path);

// The file's bytes; nullopt when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::wstring& path);

// Writes `bytes` as the whole of the file at `path` (creating or emptying it)
// and waits until they are on the disk. False on failure, with the system's
// error code left for GetLastError.
bool WriteFileThrough(const std::wstring& path, std::string_view bytes);

// Replaces the file at `path` (or creates it) so that a reader sees either the
// old contents or all of `bytes`, never a mix: the bytes go to a temporary file
// beside it, are flushed to disk, and the temporary is moved over `path` in one
// step. On failure the temporary is deleted and `path` is left as it was.
bool ReplaceWholeFile(const std::wstring& path, std::string_view bytes);

}  // namespace orv::win
