/*
 * Lists a folder tree without recursion, using a stack of relative folders, and sorts the result
 * once at the end. One folder that cannot be listed fails the whole walk, so a caller does not
 * mistake a partial list for the release.
 */
#include "release/release_folder.h"

#include <windows.h>

#include <algorithm>

#include "release/release_names.h"
#include "win/handle.h"
#include "win/system_error.h"

namespace orv::release {

std::optional<std::vector<FoundFile>> WalkReleaseFolder(const std::wstring& root, std::wstring& error) {
  std::vector<FoundFile> files;
  std::vector<std::wstring> pending{L""};  // relative folders still to list
  while (!pending.empty()) {
    // Moved out before pop_back destroys the element.
    const std::wstring dir = std::move(pending.back());
    pending.pop_back();
    const std::wstring pattern = root + dir + L"*";
    WIN32_FIND_DATAW data{};
    win::FindHandle find(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
    if (!find) {
      error = L"cannot list " + root + dir + L": " + win::DescribeSystemError(::GetLastError());
      return std::nullopt;
    }
    do {
      const std::wstring name = data.cFileName;
      // Following these two entries would list the same folders without end.
      if (name == L"." || name == L"..") continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (name.find_first_of(kCharsWindowsRefuses) != std::wstring::npos) {
          // A folder named a?b is recorded as dir "a?b\" with no file name, and its contents are
          // not visited.
          files.push_back({dir + name + L"\\", L"", root + dir + name + L"\\"});
          continue;
        }
        pending.push_back(dir + name + L"\\");
      } else {
        files.push_back({dir, name, root + dir + name});
      }
    } while (::FindNextFileW(find.Get(), &data));
    // FindNextFileW returns false both at the end and on failure; only the last error tells them
    // apart.
    if (::GetLastError() != ERROR_NO_MORE_FILES) {
      error = L"cannot list " + root + dir + L": " + win::DescribeSystemError(::GetLastError());
      return std::nullopt;
    }
  }
  // Code-unit order puts Z.txt before a.txt.
  std::sort(files.begin(), files.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.RelativePath() < b.RelativePath(); });
  return files;
}

}  // namespace orv::release
