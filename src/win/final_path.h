// A path in the form the file system gives it: short 8.3 names, another drive
// letter for the same folder, a share or device form and letter case all come
// out as one spelling (GetFinalPathNameByHandleW), so that two spellings of a
// place compare equal. Any thread.
#pragma once

#include <string>

namespace orv::win {

// The final form of `path` without a trailing separator ("C:\Orv\a.dll", or
// "\\server\share\a" for a share): the longest part of it that exists is
// resolved and the rest, which does not exist yet, kept as written. `path`
// as given when not even its root can be opened.
std::wstring FinalPath(const std::wstring& path);

}  // namespace orv::win
