// A fresh folder under the system's temporary folder, removed with everything in
// it when the object goes.
#pragma once

#include <string>
#include <vector>
#include <string_view>

namespace orv::test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's path with a trailing backslash.
  const std::wstring& Path() const { return path_; }
  std::wstring operator/(std::wstring_view relative) const { return path_ + std::wstring(relative); }

 private:
  std::wstring path_;
};

// Writes bytes to a file, creating its folders; false on failure.
bool WriteFileBytes(const std::wstring& path, std::string_view bytes);
// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);
// The full paths of the files in `folder` (with its trailing backslash) that
// carry the updater's temporary names (orv~...), such as a kept-aside executable.
std::vector<std::wstring> UpdaterTemporariesIn(const std::wstring& folder);
// Creates a folder and its missing parents.
bool CreateFolders(const std::wstring& path);

}  // namespace orv::test
