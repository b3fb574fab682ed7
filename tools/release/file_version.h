// The version a release lists for a file.
#pragma once

#include <optional>
#include <string>

namespace orv::release {

// "a.b.c.d" from the file version of the version resource (VS_FIXEDFILEINFO);
// nullopt when the file has none.
std::optional<std::wstring> FileVersionResource(const std::wstring& path);

// For .exe and .dll files with a version resource, that version; for every
// other file the first 16 hexadecimal digits of `sha256Hex`, which change
// whenever the content does.
std::wstring ReleaseVersion(const std::wstring& path, const std::wstring& fileName, const std::string& sha256Hex);

}  // namespace orv::release
