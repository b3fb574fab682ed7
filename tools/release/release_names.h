// Which file names a release may carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv::release {

// The updater's folder in an installation laid out as it is shipped
// (<installation>\Updater\Orv_Update.exe). orv-release judges every place as
// the updater installed there does; the tool has no other notion of where the
// updater lives.
inline constexpr std::wstring_view kUpdaterFolder = L"Updater";

// Characters Windows does not allow in a name (besides ":", "\" and "/", which
// the place rules judge), though other systems do: a folder copied from one may hold them.
inline constexpr std::wstring_view kCharsWindowsRefuses = L"<>\"|?*";

// The updater never replaces itself: entries of this name are left out.
bool IsUpdaterExecutable(std::wstring_view fileName);

// True when `dir` (a folder of a release folder, "\" after each folder) is the
// updater's folder or lies inside it ("Updater\", "updater\language\"). The
// updater never replaces these files, so the tool leaves them out as it leaves
// out Orv_Update.exe.
bool IsInUpdaterFolder(std::wstring_view dir);

// `dir` inside the updater's folder relative to that folder ("Updater\language\"
// gives "language\", "Updater\" gives ""); only for IsInUpdaterFolder(dir).
std::wstring FolderInsideUpdater(std::wstring_view dir);

// Why the manifest command leaves the file `fileName` in `dir` of a release
// folder out of the release with a warning, or nullopt when it does not: the
// updater's own folder (IsInUpdaterFolder) and a stale local version record at
// the folder's top (manifest::IsVersionRecordPlace), which the updater writes
// itself. `verify` passes over the same files.
std::optional<std::wstring> WhyLeftOut(std::wstring_view fileName, std::wstring_view dir);

// Why the updater refuses `fileName` in `dir`, or nullopt when it takes the
// place (manifest::IsPlaceInside with kUpdaterFolder): outside the
// installation folder, a name Windows reads as another file or a device, the
// local version record's place, or the updater's own folder. The reason names
// the rule and the part of the name that breaks it.
std::optional<std::wstring> RefusePlace(std::wstring_view fileName, std::wstring_view dir);

// Why `fileName` in `dir` cannot be an entry of a signed release, or nullopt
// when it can: a place the updater refuses (RefusePlace), a TAB or line break
// (the signed text cannot carry them), a character XML cannot carry, or blanks
// at either end (readers trim them away, so the updater would write another
// file). The reason says which part of the name, the file name or its folder,
// breaks which rule.
std::optional<std::wstring> RefuseName(std::wstring_view fileName, std::wstring_view dir);

}  // namespace orv::release
