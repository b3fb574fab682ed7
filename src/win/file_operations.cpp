#include "win/file_operations.h"

#include <windows.h>
#include <shellapi.h>

#include "win/diagnostic_log.h"
#include "win/reparse_check.h"
#include "win/system_error.h"
#include "win/temp_journal.h"

namespace orv::win {

void DeleteOneFile(const std::wstring& path) { ::DeleteFileW(path.c_str()); }

void DeleteFolderTree(const std::wstring& path, std::wstring_view progressTitle) {
  if (path.empty()) return;
  // The shell's deletion walks into a link and deletes what it leads to:
  // with administrator rights a folder that is one, or lies past one, stays.
  if (const std::wstring way = ReparsePointOnTheWay(path + L"\\x"); !way.empty()) {
    LogEvent(L"[files] " + path + L" not deleted: " + way);
    return;
  }
  // The source list is double-null terminated and holds exactly this path.
  std::wstring source = path;
  source.push_back(L'\0');
  source.push_back(L'\0');
  const std::wstring title(progressTitle);
  SHFILEOPSTRUCTW operation{};
  operation.hwnd = nullptr;
  operation.wFunc = FO_DELETE;
  operation.pFrom = source.c_str();
  operation.pTo = nullptr;
  operation.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI;
  operation.lpszProgressTitle = title.c_str();
  ::SHFileOperationW(&operation);
}

std::wstring ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    // A result equal to the buffer size means the path was cut off. With 260 characters of room, a
    // path of 300 returns 260, the buffer doubles to 520, and the next call returns 300.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring ExecutableFolder() {
  const std::wstring path = ExecutablePath();
  const size_t slash = path.find_last_of(L"\\/");
  // The separator stays in the result, so a file name can be appended directly.
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring FullPath(const std::wstring& path) {
  // Called without a buffer, this returns the room needed with the terminating null; the second
  // call returns the length without it. For C:\ab that is 6, then 5.
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  // A length that no longer fits means the answer grew between the two calls, as when the current
  // directory changes.
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return full;
}

}  // namespace orv::win

namespace orv::win {

bool CreateFolderTree(const std::wstring& path) {
  // Resolve "..\" steps first, so every level is a real folder name.
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  full.resize(length);
  while (!full.empty() && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  // Runs one step past the last character so that the deepest level is created too. For C:\a\b it
  // stops at 2, 4 and 6: "C:" is skipped, then C:\a and C:\a\b are created.
  for (size_t i = 0; i <= full.size(); ++i) {
    if (i == full.size() || full[i] == L'\\' || full[i] == L'/') {
      const std::wstring level = full.substr(0, i);
      if (level.empty() || level.back() == L':') continue;
      ::CreateDirectoryW(level.c_str(), nullptr);
    }
  }
  // Results of the single creations are ignored, since upper levels usually exist already. This
  // check decides, and it also turns down a plain file of that name.
  const DWORD attributes = ::GetFileAttributesW(full.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MoveReplacing(const std::wstring& source, const std::wstring& target) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy
  // that could be seen half done.
  return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool ReplaceWithCopy(const std::wstring& source, const std::wstring& target, std::wstring* reason) {
  const size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? std::wstring(L".\\") : target.substr(0, slash + 1);
  // Noted in the journal before it exists, so that a killed run leaves nothing behind for good.
  const std::wstring temporary = CreateJournaledTempFile(folder);
  if (temporary.empty()) {
    if (reason) *reason = L"cannot create a temporary file in " + folder + L": " + DescribeSystemError(::GetLastError());
    return false;
  }
  // FALSE lets the copy overwrite a file already standing under the temporary name.
  if (!::CopyFileW(source.c_str(), temporary.c_str(), FALSE)) {
    if (reason) *reason = L"cannot copy " + source + L": " + DescribeSystemError(::GetLastError());
  } else if (!MoveReplacing(temporary, target)) {
    if (reason) *reason = L"cannot replace " + target + L": " + DescribeSystemError(::GetLastError());
  } else {
    return true;
  }
  ::DeleteFileW(temporary.c_str());
  return false;
}

}  // namespace orv::win
