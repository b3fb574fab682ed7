// Path helpers of the release tool.
#pragma once

#include <string>

namespace orv::release {

// The absolute form of `path` (GetFullPathNameW); `path` itself when that fails.
std::wstring FullPath(const std::wstring& path);

// True when both name the same path, letter case ignored as the file system does.
bool SamePath(const std::wstring& a, const std::wstring& b);

bool IsExistingFolder(const std::wstring& path);

// `path` with one trailing backslash.
std::wstring WithTrailingBackslash(std::wstring path);

}  // namespace orv::release
