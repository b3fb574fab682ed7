/*
 * Judges whether a file's name and folder may stand in a release, and words the reason when they
 * may not. RefuseName tests the characters of both parts and then passes to RefusePlace, which
 * asks the manifest rules for the verdict. Only after a refusal does WhyNotInside go through the
 * place piece by piece to find the rule that was broken, with WhyAlias for single components.
 * WhyLeftOut is separate: it names files to skip, not to refuse.
 */
#include "release/release_names.h"

#include <algorithm>
#include <utility>

#include "base/text_rules.h"
#include "base/xml_chars.h"
#include "manifest/entry_rules.h"

namespace orv::release {

bool IsUpdaterExecutable(std::wstring_view fileName) { return manifest::IsUpdaterExecutable(fileName); }

bool IsInUpdaterFolder(std::wstring_view dir) {
  const size_t separator = dir.find_first_of(L"\\/");
  // Compares the first folder as a whole: "updater\x\" matches, while "Updaters\" and
  // "lang\Updater\" do not. An empty `dir`, the top of the release, has no separator and never
  // matches.
  return separator != std::wstring_view::npos && AsciiUpper(dir.substr(0, separator)) == AsciiUpper(kUpdaterFolder);
}

std::wstring FolderInsideUpdater(std::wstring_view dir) {
  const size_t separator = dir.find_first_of(L"\\/");
  // Cuts after the first separator without looking at the folder's name, hence the precondition on
  // the caller.
  return separator == std::wstring_view::npos ? std::wstring() : std::wstring(dir.substr(separator + 1));
}

std::optional<std::wstring> WhyLeftOut(std::wstring_view fileName, std::wstring_view dir) {
  if (IsInUpdaterFolder(dir)) return L"the updater never replaces the files of its own folder";
  if (manifest::IsVersionRecordPlace(fileName, dir)) {
    return L"the updater writes the installation's version record itself";
  }
  return std::nullopt;
}

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool HoldsShortNameMark(std::wstring_view component) {
  // Written as i + 1 < size() because size() - 1 would wrap around for an empty component.
  // "PROGRA~1" matches; "a~" and "~x" do not.
  for (size_t i = 0; i + 1 < component.size(); ++i) {
    if (component[i] == L'~' && component[i + 1] >= L'0' && component[i + 1] <= L'9') return true;
  }
  return false;
}

// Why Windows may open another file than `component` names (manifest::IsAliasName),
// in words a publisher can act on; `what` says where it stands ("the file name",
// "the folder \"x\"").
std::optional<std::wstring> WhyAlias(std::wstring_view component, const std::wstring& what) {
  // manifest::IsAliasName alone decides; the tests below only choose the wording.
  if (!manifest::IsAliasName(component)) return std::nullopt;
  // "." and ".." also end in a dot, so they must be handled before the test for a trailing one.
  if (component == L"..") return what + L" is \"..\", which leads out of the installation folder";
  if (component == L".") return what + L" is \".\", the folder itself";
  // Needs a non-empty component, which both calls in WhyNotInside ensure.
  if (component.back() == L'.' || component.back() == L' ') {
    return what + L" ends in \".\" or a blank, which Windows strips, so that another file would be written";
  }
  if (HoldsShortNameMark(component)) {
    return what + L" holds \"~\" followed by a digit, the mark of a short 8.3 name, which may stand for another file";
  }
  // Whatever alias the tests above did not name is reported as a device, so a new kind of alias in
  // the manifest rules needs its own branch before this line.
  return what + L" is a device name to Windows (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with any extension)";
}

// The reason manifest::IsPlaceInside(fileName, dir, kUpdaterFolder) fails, one
// rule at a time in its order.
std::wstring WhyNotInside(std::wstring_view fileName, std::wstring_view dir) {
  if (fileName.find(L':') != std::wstring_view::npos || dir.find(L':') != std::wstring_view::npos) {
    return L"holds \":\" (a drive or an alternate data stream)";
  }
  if (std::any_of(fileName.begin(), fileName.end(), IsSeparator)) return L"has a folder separator in the file name";
  // An empty file name is possible: WalkReleaseFolder records a folder it cannot open that way.
  if (!fileName.empty()) {
    if (std::optional<std::wstring> alias = WhyAlias(fileName, L"the file name")) return *alias;
  }
  if (!dir.empty() && IsSeparator(dir.front())) return L"has a folder that begins with \"\\\" (an absolute path)";
  if (!dir.empty() && !IsSeparator(dir.back())) return L"has a folder that does not end in \"\\\"";
  // Takes the folders one by one. For "lang\de\" the components span 0 to 4 and 5 to 7, and start
  // then reaches 8, the length, which ends the loop.
  size_t start = 0;
  while (start < dir.size()) {
    size_t end = start;
    while (end < dir.size() && !IsSeparator(dir[end])) ++end;
    const std::wstring_view component = dir.substr(start, end - start);
    // A leading separator was refused above, so an empty component here can only come from two
    // separators in a row, as in "a\\b\".
    if (component.empty()) return L"has an empty folder name (two separators in a row)";
    if (std::optional<std::wstring> alias = WhyAlias(component, L"the folder \"" + std::wstring(component) + L"\"")) {
      return *alias;
    }
    start = end + 1;
  }
  if (!manifest::IsPlaceInside(fileName, dir, kUpdaterFolder)) {
    return L"lies in the updater's own folder " + std::wstring(kUpdaterFolder) + L"\\, which it never replaces";
  }
  return L"names a place the updater refuses";
}

}  // namespace

std::optional<std::wstring> RefusePlace(std::wstring_view fileName, std::wstring_view dir) {
  // Tested first, so the version record's place gets its own reason whatever the general place
  // rule says of it.
  if (manifest::IsVersionRecordPlace(fileName, dir)) {
    return L"names the installation's version record (" + std::wstring(manifest::kVersionRecordName) +
           L" at the top), which the updater writes itself";
  }
  if (manifest::IsPlaceInside(fileName, dir, kUpdaterFolder)) return std::nullopt;
  return WhyNotInside(fileName, dir);
}

std::optional<std::wstring> RefuseName(std::wstring_view fileName, std::wstring_view dir) {
  // The file name is judged before the folder, and only the first fault is reported. An empty part
  // passes all the character tests.
  const std::pair<std::wstring_view, const wchar_t*> parts[] = {{fileName, L"the file name"}, {dir, L"the folder"}};
  for (const auto& [value, what] : parts) {
    const wchar_t* reason = nullptr;
    // XML itself permits these three characters, so the XML test below cannot stand in for this
    // one. Coming before the Trim comparison, it also reports a leading TAB as a TAB and not as a
    // blank.
    if (value.find_first_of(L"\t\r\n") != std::wstring_view::npos) {
      reason = L" holds a TAB or a line break";
    } else if (xml::FindDisallowedChar(value) != std::wstring_view::npos) {
      reason = L" holds a character XML cannot carry";
    } else if (Trim(value) != value) {
      reason = L" begins or ends with a blank, which readers trim away";
    }
    if (reason != nullptr) return std::wstring(what) + reason;
    if (const size_t at = value.find_first_of(kCharsWindowsRefuses); at != std::wstring_view::npos) {
      return std::wstring(what) + L" holds \"" + value[at] + L"\", which Windows does not allow in a name";
    }
  }
  return RefusePlace(fileName, dir);
}

}  // namespace orv::release
