#include "job/install_file_steps.h"

#include <windows.h>

namespace orv::job {

bool RenameAside(const std::wstring& from, const std::wstring& to) { return ::MoveFileExW(from.c_str(), to.c_str(), 0); }

bool PutBack(const std::wstring& aside, const std::wstring& path) {
  return ::MoveFileExW(aside.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool RenameIntoPlace(const std::wstring& temporary, const std::wstring& path) {
  return ::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
}

bool RemoveFile(const std::wstring& path) { return ::DeleteFileW(path.c_str()); }

bool MakeFolder(const std::wstring& path) { return ::CreateDirectoryW(path.c_str(), nullptr); }

void RemoveEmptyFolder(const std::wstring& path) { ::RemoveDirectoryW(path.c_str()); }

bool PathExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace orv::job
