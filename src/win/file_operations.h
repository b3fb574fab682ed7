// File-system requests of the update window. Every failure is swallowed: the
// callers report nothing about them.
#pragma once

#include <string>
#include <string_view>

namespace orv::win {

// Deletes one file; the outcome is ignored.
void DeleteOneFile(const std::wstring& path);

// Deletes a folder with everything in it by the shell's file operation, without
// confirmation or error dialogs and without the recycle bin. `progressTitle` is
// handed to the shell, which shows it only for a simple progress display.
// A missing folder is no error.
void DeleteFolderTree(const std::wstring& path, std::wstring_view progressTitle);

// The folder of the running executable, with a trailing backslash.
std::wstring ExecutableFolder();

}  // namespace orv::win
