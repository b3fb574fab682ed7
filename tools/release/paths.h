// Path helpers of the release tool.
#pragma once

#include <string>

#include "win/file_operations.h"

namespace orv::release {

using win::FullPath;

// True when both name the same path, letter case ignored as the file system does.
bool SamePath(const std::wstring& a, const std::wstring& b);

bool IsExistingFolder(const std::wstring& path);

// Why `given` (as the user wrote it, for the message) cannot be read as the
// folder `what` ("the release folder"): it does not exist, or it is a file;
// empty when it is a folder.
std::wstring WhyNotAFolder(const std::wstring& given, const std::wstring& what);

// Why the file `out` cannot be written: its folder does not exist or may not
// be written to, or `out` is a folder; empty when it can. Creates and
// removes a probe file in the folder, nothing else.
std::wstring WhyNotWritable(const std::wstring& out);

// `path` with one trailing backslash.
std::wstring WithTrailingBackslash(std::wstring path);

}  // namespace orv::release
