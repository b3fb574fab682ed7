/*
 * Compares paths, tests for folders and normalises trailing separators, working on the strings as
 * given without making them absolute first.
 */
#include "release/paths.h"

#include <windows.h>

namespace orv::release {

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool IsExistingFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Strips every trailing separator of either kind before adding one: "a\\/" becomes "a\", and an
// empty path becomes "\".
std::wstring WithTrailingBackslash(std::wstring path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path + L"\\";
}

}  // namespace orv::release
