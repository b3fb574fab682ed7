// Walking a release folder: every file under it, with its place relative to it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orv::release {

struct FoundFile {
  std::wstring dir;       // relative, "\" between and after folders; empty at the top
  std::wstring fileName;
  std::wstring path;      // root + dir + fileName

  std::wstring RelativePath() const { return dir + fileName; }
};

// Every file under `root` (with its trailing backslash), sorted by relative
// path in UTF-16 code-unit order, so that the same folder always gives the same
// list. nullopt and a reason when a folder cannot be listed. A folder whose
// name Windows does not allow (kCharsWindowsRefuses) cannot be opened to be
// listed: it stands in the list itself, with an empty file name, so that its
// name is judged with the others.
std::optional<std::vector<FoundFile>> WalkReleaseFolder(const std::wstring& root, std::wstring& error);

}  // namespace orv::release
