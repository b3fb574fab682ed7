#include "win/file_operations.h"

#include <windows.h>
#include <shellapi.h>

namespace orv::win {

void DeleteOneFile(const std::wstring& path) { ::DeleteFileW(path.c_str()); }

void DeleteFolderTree(const std::wstring& path, std::wstring_view progressTitle) {
  if (path.empty()) return;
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

std::wstring ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace orv::win
