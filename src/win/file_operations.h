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

// The running executable's full path; empty when it cannot be read.
std::wstring ExecutablePath();
// The folder of the running executable, with a trailing backslash.
std::wstring ExecutableFolder();

// The absolute form of `path` (GetFullPathNameW); `path` itself when that fails.
std::wstring FullPath(const std::wstring& path);

}  // namespace orv::win

namespace orv::win {

// Creates a folder with every missing folder above it; true when it exists afterwards.
bool CreateFolderTree(const std::wstring& path);

// Replaces `target` with a copy of `source` so that `target` is never left half
// written: the copy goes to a temporary file in the target's folder and is moved
// over the target in one step. On failure the temporary is removed, the target
// is as it was, and `reason` (when given) says why, with the system's error
// text. The temporary is noted in the temporary-file journal before it exists.
bool ReplaceWithCopy(const std::wstring& source, const std::wstring& target, std::wstring* reason = nullptr);

// Moves `source` over `target` in one step (both on one volume).
bool MoveReplacing(const std::wstring& source, const std::wstring& target);


}  // namespace orv::win
