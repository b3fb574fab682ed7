// Where a path leads, judged from its text alone: the journal that a killed run
// leaves may only ever make the updater touch files inside the client's
// installation, whatever it says. Platform-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

// `path` as an absolute path on a drive ("C:\a\b") or a share
// ("\\server\share\a"), separators turned into "\", "." and empty parts
// dropped and ".." taken back (never above the drive or share), with no
// trailing separator. nullopt for anything else: a relative path, a path
// relative to a drive's current folder ("C:a"), a device path ("\\?\...",
// "\\.\..."), a ".." above the drive's root, a part holding ":" (a stream), a
// wildcard or a control character, and a part ending in "." or a blank, which
// Windows would read as another name.
std::optional<std::wstring> NormalizeDrivePath(std::wstring_view path);

// The folder part of `path` before its last separator ("\\" or "/"), without
// it; empty when there is none.
std::wstring_view ParentFolderOf(std::wstring_view path);
// The part of `path` after its last separator; the whole when there is none.
std::wstring_view LastPartOf(std::wstring_view path);

// True when `path` lies inside `folder` (not the folder itself), both taken
// through NormalizeDrivePath and compared with ASCII letters folded. False
// when either cannot be normalized.
bool IsInsideFolder(std::wstring_view folder, std::wstring_view path);

}  // namespace orv
