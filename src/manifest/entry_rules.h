// Which entries of a release the updater may install: the rules the updater's
// selection and the publisher's tool share. Platform-free.
#pragma once

#include <string_view>

namespace orv::manifest {

// The updater's own executable, which it never replaces.
inline constexpr std::wstring_view kUpdaterExecutable = L"Orv_Update.exe";

// True when `fileName` is the updater's own executable (trimmed, ASCII letters folded).
bool IsUpdaterExecutable(std::wstring_view fileName);

// True when `fileName` in `dir` names a place inside the folder both are joined
// to: neither is absolute (no drive, no leading "\" or "/"), no ".." and no
// empty component in either separator style, no ":" (drive-relative paths,
// alternate data streams), and the file name holds no separator.
bool IsPlaceInside(std::wstring_view fileName, std::wstring_view dir);

// The entry names a file, has an address, is not the updater itself, and stays
// inside the folders it is joined to. Values are the trimmed texts.
bool IsInstallCandidate(std::wstring_view fileName, std::wstring_view dir, std::wstring_view downAddress);

}  // namespace orv::manifest
