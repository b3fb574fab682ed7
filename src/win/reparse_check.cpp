#include "win/reparse_check.h"

#include <windows.h>

#include <mutex>
#include <unordered_set>

#include "win/handle.h"

namespace orv::win {
namespace {

std::mutex rootLock;
std::wstring checkRoot;  // with its trailing backslash; empty: no check
// Folders below the root already found plain, folded. An install touches each
// target several times and most targets share their folders: without this
// every file operation pays a few file-system calls per level again.
std::unordered_set<std::wstring> plainFolders;

std::wstring Folded(std::wstring text) {
  if (!text.empty()) ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  return text;
}

// True when `folder` is a junction, a symbolic link or any other reparse
// point. Asked by name (Wine shows a Unix link only there) and through a
// handle that does not follow it (how Windows tells).
bool IsReparsePoint(const std::wstring& folder) {
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;  // not there yet: nothing to follow
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
  const FileHandle handle(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  return handle && ::GetFileInformationByHandle(handle.Get(), &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

void RefuseReparsePointsBelow(std::wstring root) {
  if (!root.empty() && root.back() != L'\\' && root.back() != L'/') root += L'\\';
  const std::lock_guard<std::mutex> lock(rootLock);
  checkRoot = std::move(root);
  plainFolders.clear();
}

namespace {

bool KnownPlain(const std::wstring& foldedFolder) {
  const std::lock_guard<std::mutex> lock(rootLock);
  return plainFolders.count(foldedFolder) != 0;
}

// Only a folder that is there is remembered: one yet to be made is judged
// again once it exists.
void RememberIfPlain(const std::wstring& folder, std::wstring foldedFolder) {
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  const std::lock_guard<std::mutex> lock(rootLock);
  plainFolders.insert(std::move(foldedFolder));
}

}  // namespace

std::wstring ReparseCheckRoot() {
  const std::lock_guard<std::mutex> lock(rootLock);
  return checkRoot;
}

std::wstring ReparsePointOnTheWay(const std::wstring& target) {
  const std::wstring root = ReparseCheckRoot();
  if (root.empty()) return {};
  const std::wstring foldedTarget = Folded(target);
  if (foldedTarget.size() <= root.size() || foldedTarget.compare(0, root.size(), Folded(root)) != 0) {
    return target + L" is not inside " + root + L": not touched with administrator rights";
  }
  // Each level below the root, outermost first; "." and ".." never reach here
  // (the path rules refuse them), but a level named so is refused all the same.
  size_t at = root.size();
  while (at < target.size()) {
    size_t end = target.find_first_of(L"\\/", at);
    if (end == std::wstring::npos) end = target.size();
    const std::wstring_view part(target.data() + at, end - at);
    if (part == L"." || part == L"..") return target + L" climbs out of its folder: not touched";
    // The target itself is never followed: a rename, a removal or a folder
    // made there acts on the link, not on what it points to. Only a folder on
    // the way can lead elsewhere.
    if (end == target.size()) return {};
    const std::wstring level = target.substr(0, end);
    std::wstring foldedLevel = foldedTarget.substr(0, end);
    if (part.empty() || KnownPlain(foldedLevel)) {
      at = end + 1;
      continue;
    }
    if (IsReparsePoint(level)) {
      return level + L" is a junction or a link: " + target + L" is not touched with administrator rights";
    }
    RememberIfPlain(level, std::move(foldedLevel));
    at = end + 1;
  }
  return {};
}

}  // namespace orv::win
