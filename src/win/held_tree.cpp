#include "win/held_tree.h"

#include "base/path_names.h"
#include "base/path_rules.h"
#include "base/text_rules.h"

namespace orv::win {

bool HeldTree::HoldRoot(const std::wstring& root, std::wstring& error, bool followLinks) {
  held_.clear();
  root_.reset();
  auto folder = std::make_shared<HeldFolder>();
  if (!folder->Open(root, error, followLinks)) return false;
  rootPath_ = folder->Path();
  root_ = std::move(folder);
  return true;
}

std::shared_ptr<HeldFolder> HeldTree::Hold(const std::wstring& folder, std::wstring& error) {
  return Walk(folder, nullptr, error);
}

std::shared_ptr<HeldFolder> HeldTree::Make(const std::wstring& folder, std::vector<std::shared_ptr<HeldFolder>>& made,
                                           std::wstring& error) {
  return Walk(folder, &made, error);
}

std::shared_ptr<HeldFolder> HeldTree::Walk(const std::wstring& folder, std::vector<std::shared_ptr<HeldFolder>>* made,
                                           std::wstring& error) {
  error.clear();
  if (!root_) {
    error = L"no folder is held for " + folder;
    return nullptr;
  }
  const std::optional<std::vector<std::wstring>> names = NamesBelow(rootPath_, folder);
  if (!names) {
    error = folder + L" is not inside " + rootPath_ + L": not touched";
    return nullptr;
  }
  std::shared_ptr<HeldFolder> level = root_;
  std::wstring key;
  for (const std::wstring& name : *names) {
    if (!key.empty()) key += L'\\';
    key += AsciiUpper(name);
    if (const auto known = held_.find(key); known != held_.end()) {
      level = known->second;
      continue;
    }
    auto child = std::make_shared<HeldFolder>();
    bool madeHere = false;
    const bool held = made ? level->MakeChild(name, *child, madeHere, error) : level->OpenChild(name, *child, error);
    if (!held) {
      const DWORD code = ::GetLastError();
      if (!made && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) error.clear();
      return nullptr;
    }
    if (madeHere) made->push_back(child);
    held_.emplace(key, child);
    level = std::move(child);
  }
  error.clear();
  return level;
}

void HeldTree::Release(const std::wstring& folder) {
  const std::optional<std::vector<std::wstring>> names = NamesBelow(rootPath_, folder);
  if (!names || names->empty()) return;
  std::wstring key;
  for (const std::wstring& name : *names) {
    if (!key.empty()) key += L'\\';
    key += AsciiUpper(name);
  }
  const std::wstring below = key + L'\\';
  for (auto entry = held_.begin(); entry != held_.end();) {
    if (entry->first == key || entry->first.compare(0, below.size(), below) == 0) {
      entry = held_.erase(entry);
    } else {
      ++entry;
    }
  }
}

bool HoldPlaceOf(const std::wstring& root, const std::wstring& path, HeldPlace& place, std::wstring& error) {
  if (!place.tree.HoldRoot(root, error)) return false;
  place.folder = place.tree.Hold(std::wstring(ParentFolderOf(path)), error);
  if (!place.folder) {
    const bool missing = error.empty();
    if (missing) error = L"the folder of " + path + L" is not there";
    ::SetLastError(missing ? ERROR_PATH_NOT_FOUND : ERROR_CANT_ACCESS_FILE);
    return false;
  }
  place.name = std::wstring(LastPartOf(path));
  return true;
}

}  // namespace orv::win
