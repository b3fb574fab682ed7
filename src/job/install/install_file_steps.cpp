#include "job/install/install_file_steps.h"

#include <windows.h>

#include "base/path_rules.h"
#include "base/text_rules.h"
#include "win/final_path.h"
#include "win/held_tree.h"
#include "win/reparse_check.h"

namespace orv::job {
namespace {

// The root of the check for links as `path` spells it: the journal may name
// the installation by another spelling than this run's (another drive letter
// for the same folder, a short name). Empty when no root is set.
std::wstring RootFor(const std::wstring& path) {
  const std::wstring root = win::ReparseCheckRoot();
  if (root.empty() || IsInsideFolder(root, path)) return root;
  const std::wstring finalRoot = win::FinalPath(root);
  for (std::wstring level(ParentFolderOf(path)); !level.empty();) {
    if (EqualFoldingAscii(win::FinalPath(level), finalRoot)) return level;
    std::wstring parent(ParentFolderOf(level));
    if (parent.size() >= level.size()) break;
    level = std::move(parent);
  }
  return root;  // not inside it by any spelling: every step is refused
}

// With administrator rights (a root for the check of links is set) every
// step goes through the folders on its way, held from that root down and
// checked by their handles; a step whose way cannot be held is refused.
// Otherwise by path, as the user's own rights allow.
bool HeldRename(const std::wstring& from, const std::wstring& to, bool replace) {
  const std::wstring root = RootFor(from);
  if (root.empty()) {
    return ::MoveFileExW(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : MOVEFILE_WRITE_THROUGH);
  }
  win::HeldPlace source;
  std::wstring error;
  if (!win::HoldPlaceOf(root, from, source, error)) return false;
  std::shared_ptr<win::HeldFolder> destination = source.folder;
  if (ParentFolderOf(from) != ParentFolderOf(to)) {
    destination = source.tree.Hold(std::wstring(ParentFolderOf(to)), error);
    if (!destination) {
      ::SetLastError(error.empty() ? ERROR_PATH_NOT_FOUND : ERROR_CANT_ACCESS_FILE);
      return false;
    }
  }
  return source.folder->Rename(source.name, *destination, LastPartOf(to), replace, error);
}

}  // namespace

bool RenameAside(const std::wstring& from, const std::wstring& to) { return HeldRename(from, to, false); }

bool PutBack(const std::wstring& aside, const std::wstring& path) { return HeldRename(aside, path, true); }

bool RenameIntoPlace(const std::wstring& temporary, const std::wstring& path) {
  return HeldRename(temporary, path, false);
}

bool RemoveFile(const std::wstring& path) {
  const std::wstring root = RootFor(path);
  if (root.empty()) return ::DeleteFileW(path.c_str());
  win::HeldPlace place;
  std::wstring error;
  return win::HoldPlaceOf(root, path, place, error) && place.folder->RemoveFile(place.name, error);
}

bool MakeFolder(const std::wstring& path) {
  const std::wstring root = RootFor(path);
  if (root.empty()) return ::CreateDirectoryW(path.c_str(), nullptr);
  win::HeldPlace place;
  win::HeldFolder made;
  bool madeHere = false;
  std::wstring error;
  if (!win::HoldPlaceOf(root, path, place, error) || !place.folder->MakeChild(place.name, made, madeHere, error)) {
    return false;
  }
  if (!madeHere) ::SetLastError(ERROR_ALREADY_EXISTS);
  return madeHere;
}

void RemoveEmptyFolder(const std::wstring& path) {
  const std::wstring root = RootFor(path);
  win::HeldPlace place;
  std::wstring error;
  // Its parent held, the folder cannot be swapped meanwhile; a link in its
  // place is removed itself, never what it leads to.
  if (root.empty() || win::HoldPlaceOf(root, path, place, error)) ::RemoveDirectoryW(path.c_str());
}

bool PathExists(const std::wstring& path) {
  const std::wstring root = RootFor(path);
  if (root.empty()) return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  win::HeldPlace place;
  std::wstring error;
  DWORD attributes = 0;
  DWORD code = 0;
  return win::HoldPlaceOf(root, path, place, error) && place.folder->AttributesOf(place.name, attributes, code);
}

}  // namespace orv::job
