// The folders of one tree held from its root down, each level opened
// relative to the one above it and checked by its handle (held_folder.h),
// and remembered by handle, not by name: once held, a folder cannot be
// renamed or removed by others, so an operation through it later cannot be
// led elsewhere. A level that is a link, or cannot be held, is refused; one
// that does not exist yet can be made. One owner at a time.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "win/held_folder.h"

namespace orv::win {

class HeldTree {
 public:
  // Holds `root` (a full path). False, with why, when it cannot be.
  // `followLinks` as for HeldFolder::Open.
  bool HoldRoot(const std::wstring& root, std::wstring& error, bool followLinks = false);
  bool IsHeld() const { return root_ != nullptr; }
  // The root without a trailing separator.
  const std::wstring& Root() const { return rootPath_; }

  // The held folder at `folder` (the root or a full path below it), every
  // level on the way held. Null with why in `error` when a level is a link,
  // cannot be held or `folder` is not inside the root; null with `error`
  // empty when a level does not exist.
  std::shared_ptr<HeldFolder> Hold(const std::wstring& folder, std::wstring& error);
  // The same, making the levels that do not exist; those made are added to
  // `made`, outermost first.
  std::shared_ptr<HeldFolder> Make(const std::wstring& folder, std::vector<std::shared_ptr<HeldFolder>>& made,
                                   std::wstring& error);
  // Lets go of the folder at `folder` and of every held one below it.
  void Release(const std::wstring& folder);

 private:
  std::shared_ptr<HeldFolder> Walk(const std::wstring& folder, std::vector<std::shared_ptr<HeldFolder>>* made,
                                   std::wstring& error);

  std::shared_ptr<HeldFolder> root_;
  std::wstring rootPath_;
  // By the folded names below the root, joined with "\".
  std::unordered_map<std::wstring, std::shared_ptr<HeldFolder>> held_;
};

// For a single operation: the held folder of the file `path` below `root`
// with the file's name. Null with why when it cannot be held (a missing
// folder included).
struct HeldPlace {
  HeldTree tree;
  std::shared_ptr<HeldFolder> folder;
  std::wstring name;
};
bool HoldPlaceOf(const std::wstring& root, const std::wstring& path, HeldPlace& place, std::wstring& error);

}  // namespace orv::win
