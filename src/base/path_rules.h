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
// "\\.\..."), a ".." above the drive's root, and a part that is no plain
// name (IsPlainName), the server and the share included ("\\..\x",
// "C:\COM1\nul.txt").
std::optional<std::wstring> NormalizeDrivePath(std::wstring_view path);

// True when `name` is a DOS device name, which Windows opens as the device in
// any folder: the part before its first "." or ":", blanks around it ignored,
// is CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9, LPT0-LPT9 or COM/LPT with
// a superscript one, two or three, ASCII letters folded ("nul.txt",
// "NUL .txt", "com1.dll", "LPT²" are devices; "nul-free.dll",
// "console.dll", "com10.dll", "a.nul" are not).
bool IsDeviceName(std::wstring_view name);

// True when `name` is one part of a path that Windows opens by that very
// name: not empty, no separator, ":" (a drive or a stream), wildcard, quote,
// "<", ">", "|" or control character, not ending in "." or a blank (Windows
// drops them, so "..." and ".. " lead upwards), and no device name. "." and
// ".." are not plain names.
bool IsPlainName(std::wstring_view name);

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
