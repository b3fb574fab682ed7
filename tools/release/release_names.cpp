#include "release/release_names.h"

#include "base/text_rules.h"
#include "base/xml_chars.h"
#include "manifest/entry_rules.h"

namespace orv::release {

bool IsUpdaterExecutable(std::wstring_view fileName) { return manifest::IsUpdaterExecutable(fileName); }

bool IsInUpdaterFolder(std::wstring_view dir) {
  const size_t separator = dir.find_first_of(L"\\/");
  return separator != std::wstring_view::npos && AsciiUpper(dir.substr(0, separator)) == AsciiUpper(kUpdaterFolder);
}

std::optional<std::wstring> WhyLeftOut(std::wstring_view fileName, std::wstring_view dir) {
  if (IsInUpdaterFolder(dir)) return L"the updater never replaces the files of its own folder";
  if (manifest::IsVersionRecordPlace(fileName, dir)) {
    return L"the updater writes the installation's version record itself";
  }
  return std::nullopt;
}

std::optional<std::wstring> RefusePlace(std::wstring_view fileName, std::wstring_view dir) {
  if (manifest::IsVersionRecordPlace(fileName, dir)) {
    return L"names the installation's version record (" + std::wstring(manifest::kVersionRecordName) +
           L" at the top), which the updater writes itself";
  }
  if (!manifest::IsPlaceInside(fileName, dir, L"")) {
    return L"names a place the updater refuses (outside the installation folder, or a name Windows reads as "
           L"another file or a device)";
  }
  if (!manifest::IsPlaceInside(fileName, dir, kUpdaterFolder)) {
    return L"names a place the updater refuses (its own folder " + std::wstring(kUpdaterFolder) + L"\\)";
  }
  return std::nullopt;
}

std::optional<std::wstring> RefuseName(std::wstring_view fileName, std::wstring_view dir) {
  for (const std::wstring_view value : {fileName, dir}) {
    if (value.find_first_of(L"\t\r\n") != std::wstring_view::npos) return L"holds a TAB or a line break";
    if (xml::FindDisallowedChar(value) != std::wstring_view::npos) return L"holds a character XML cannot carry";
    if (Trim(value) != value) return L"begins or ends with a blank, which readers trim away";
  }
  return RefusePlace(fileName, dir);
}

}  // namespace orv::release
