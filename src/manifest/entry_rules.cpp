#include "manifest/entry_rules.h"

#include "base/text_rules.h"

namespace orv::manifest {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Every component between separators is non-empty and not ".."; one trailing
// separator is allowed (a folder is written with its trailing backslash).
bool ComponentsInside(std::wstring_view path) {
  size_t start = 0;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::wstring_view component = path.substr(start, end - start);
    if (component.empty() || component == L"..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool IsUpdaterExecutable(std::wstring_view fileName) { return SameValue(fileName, kUpdaterExecutable); }

bool IsPlaceInside(std::wstring_view fileName, std::wstring_view dir) {
  if (fileName.find(L':') != std::wstring_view::npos || dir.find(L':') != std::wstring_view::npos) return false;
  for (wchar_t c : fileName) {
    if (IsSeparator(c)) return false;
  }
  if (fileName == L"..") return false;
  if (!dir.empty() && IsSeparator(dir.front())) return false;
  return ComponentsInside(dir);
}

bool IsInstallCandidate(std::wstring_view fileName, std::wstring_view dir, std::wstring_view downAddress) {
  return !fileName.empty() && !downAddress.empty() && !IsUpdaterExecutable(fileName) && IsPlaceInside(fileName, dir);
}

}  // namespace orv::manifest
