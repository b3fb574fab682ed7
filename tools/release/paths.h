// Path helpers of the release tool.
#pragma once

#include <string>

#include "win/file_operations.h"

namespace orv::release {

using win::FullPath;

// True when both name the same path, letter case ignored as the file system does.
bool SamePath(const std::wstring& a, const std::wstring& b);

bool IsExistingFolder(const std::wstring& path);

// `path` with one trailing backslash.
std::wstring WithTrailingBackslash(std::wstring path);

}  // namespace orv::release
