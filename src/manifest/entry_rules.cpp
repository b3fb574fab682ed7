/*
 * Judges where a release entry may land from its text alone, without looking at the disk.
 * IsPlaceInside is the core: it checks the form of both values first and compares the leading
 * component with the updater's folder last. IsInstallCandidate narrows its answer for ordinary
 * entries, while IsUpdaterFilePlace reuses it for language files.
 */
#include "manifest/entry_rules.h"

#include <algorithm>

#include "base/path_rules.h"
#include "base/text_rules.h"

namespace orv::manifest {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool HoldsShortNameMark(std::wstring_view component) {
  // Stopping one short keeps component[i + 1] in range; "lib~" ends without a match, and so does
  // an empty component.
  for (size_t i = 0; i + 1 < component.size(); ++i) {
    if (component[i] == L'~' && IsDigit(component[i + 1])) return true;
  }
  return false;
}

bool IsUpdaterFolder(std::wstring_view component, std::wstring_view updaterFolder) {
  return !updaterFolder.empty() && EqualFoldingAscii(component, updaterFolder);
}

// Every component between separators is non-empty and no alias name (which
// takes "." and ".." along); one trailing separator is allowed (a folder is
// written with its trailing backslash).
bool ComponentsInside(std::wstring_view path) {
  // "a\b\" gives "a" and "b", then start equals the size and the loop ends, so the last separator
  // adds no empty component. "a\\b" yields one at its second separator and is refused. An empty
  // path passes.
  size_t start = 0;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::wstring_view component = path.substr(start, end - start);
    if (component.empty() || IsAliasName(component)) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool IsUpdaterExecutable(std::wstring_view fileName) { return SameValue(fileName, kUpdaterExecutable); }

bool IsVersionRecordPlace(std::wstring_view fileName, std::wstring_view dir) {
  return IsBlank(dir) && SameValue(fileName, kVersionRecordName);
}

bool IsAliasName(std::wstring_view component) {
  if (!component.empty() && (component.back() == L'.' || component.back() == L' ')) return true;
  return IsDeviceName(component) || HoldsShortNameMark(component);
}

std::wstring_view LastFolderName(std::wstring_view folderPath) {
  while (!folderPath.empty() && IsSeparator(folderPath.back())) folderPath.remove_suffix(1);
  const auto separator = std::find_if(folderPath.rbegin(), folderPath.rend(), IsSeparator);
  // The distance counts the characters up to and including the last separator: 7 for
  // "C:\Orv\Updater", leaving "Updater". Without a separator it is 0 and the whole text is the
  // name.
  std::wstring_view name = folderPath.substr(folderPath.rend() - separator);
  if (name.find(L':') != std::wstring_view::npos) return {};  // a drive ("C:"), not a folder
  return name;
}

bool IsPlaceInside(std::wstring_view fileName, std::wstring_view dir, std::wstring_view updaterFolder) {
  if (fileName.find(L':') != std::wstring_view::npos || dir.find(L':') != std::wstring_view::npos) return false;
  if (std::any_of(fileName.begin(), fileName.end(), IsSeparator)) return false;
  if (!fileName.empty() && IsAliasName(fileName)) return false;
  if (!dir.empty() && (IsSeparator(dir.front()) || !IsSeparator(dir.back()))) return false;
  if (!ComponentsInside(dir)) return false;
  if (IsVersionRecordPlace(fileName, dir)) return false;
  // The joined path's first component: the updater's folder itself, or a
  // folder that leads into it.
  const std::wstring_view first = dir.empty() ? fileName : dir.substr(0, dir.find_first_of(L"\\/"));
  // Spellings such as "Updater.\" or "UPDATER~1\" never reach this comparison, because the alias
  // checks above have refused them.
  return !IsUpdaterFolder(first, updaterFolder);
}

bool IsInstallCandidate(std::wstring_view fileName, std::wstring_view dir, std::wstring_view downAddress,
                        std::wstring_view updaterFolder) {
  return !fileName.empty() && !downAddress.empty() && !IsUpdaterExecutable(fileName) &&
         IsPlaceInside(fileName, dir, updaterFolder);
}

bool IsUpdaterFilePlace(std::wstring_view fileName, std::wstring_view dir) {
  if (fileName.empty()) return false;
  if (dir.empty()) return fileName == kUpdaterExecutable;
  // The constant is passed instead of `dir`, so only the file name is still in question, and the
  // empty updater folder turns the folder comparison off.
  return SameValue(dir, kUpdaterLanguageFolder) && IsPlaceInside(fileName, kUpdaterLanguageFolder, L"");
}

}  // namespace orv::manifest
