// Which entries of a release the updater may install: the rules the updater's
// selection and the publisher's tool share. Platform-free.
#pragma once

#include <string_view>

namespace orv::manifest {

// The updater's own executable, which it never replaces.
inline constexpr std::wstring_view kUpdaterExecutable = L"Orv_Update.exe";

// True when `fileName` is the updater's own executable (trimmed, ASCII letters folded).
bool IsUpdaterExecutable(std::wstring_view fileName);

// The local version record's name; it lies at the top of the installation.
inline constexpr std::wstring_view kVersionRecordName = L"Version.xml";

// True when `fileName` in `dir` is the local version record's own place:
// kVersionRecordName with an empty `dir`, both compared trimmed with ASCII
// letters folded. The updater writes the record itself once an update is
// installed, so no release entry may name it ("sub\Version.xml" may).
bool IsVersionRecordPlace(std::wstring_view fileName, std::wstring_view dir);

// True when Windows may open another file than the one `component` names, or
// none at all:
// - it ends in "." or " ", which Windows strips ("Orv_Update.exe." opens
//   Orv_Update.exe; "." alone is the folder itself);
// - it is a device (base/path_rules.h: IsDeviceName; "nul.txt", "NUL .txt",
//   "com1.dll", "LPT²" are devices; "nul-free.dll", "console.dll",
//   "com10.dll", "a.nul" are not);
// - it holds "~" followed by a digit, the mark of a short 8.3 name
//   ("ORV_UP~1.EXE" may be Orv_Update.exe; "lib~x" is an ordinary name).
bool IsAliasName(std::wstring_view component);

// The last component of `folderPath`, trailing separators ignored:
// "C:\Orv\Updater\" gives "Updater". Empty when there is none ("C:\", "").
std::wstring_view LastFolderName(std::wstring_view folderPath);

// True when `fileName` in `dir` names a place inside the installation folder
// both are joined to (installation + dir + fileName) that is neither the
// updater's folder nor inside it, nor the local version record:
// - neither is absolute (no drive, no leading "\" or "/"), no ".." and no
//   empty component in either separator style, no ":" (drive-relative paths,
//   alternate data streams), and the file name holds no separator;
// - `dir` is empty or ends in "\" or "/", so that it cannot run on into the
//   file name ("Updater\Orv_" + "Update.exe");
// - no component of either is an alias name (IsAliasName);
// - the first component of `dir`, or the file name when `dir` is empty, is not
//   `updaterFolder` (the last component of the updater's folder, normally
//   "Updater"), ASCII letters folded as in every name comparison of the
//   updater (letters outside ASCII compare exactly). An empty `updaterFolder`
//   refuses no folder;
// - it is not the local version record's place (IsVersionRecordPlace).
// An empty file name (an entry the updater skips) is judged by `dir` alone.
bool IsPlaceInside(std::wstring_view fileName, std::wstring_view dir, std::wstring_view updaterFolder);

// The entry names a file, has an address, is not the updater itself (in any
// folder), and is a place inside the installation outside the updater's
// folder (IsPlaceInside). Values are the trimmed texts.
bool IsInstallCandidate(std::wstring_view fileName, std::wstring_view dir, std::wstring_view downAddress,
                        std::wstring_view updaterFolder);

// The updater's own files, which only the updater's own release (the
// manifest's `updater` section) may name, relative to the updater's folder:
// its executable (kUpdaterExecutable with an empty `dir`, letter case as
// given) and the files of its language folder (`dir` kUpdaterLanguageFolder,
// ASCII letters folded, and a file name that IsPlaceInside accepts there).
// Nothing else: an updater's release cannot reach outside those two places.
inline constexpr std::wstring_view kUpdaterLanguageFolder = L"language\\";
bool IsUpdaterFilePlace(std::wstring_view fileName, std::wstring_view dir);

}  // namespace orv::manifest
