#include "win/reparse_check.h"

#include <windows.h>

#include <mutex>

#include "base/path_rules.h"
#include "win/held_tree.h"

namespace orv::win {
namespace {

std::mutex rootLock;
std::wstring checkRoot;  // with its trailing backslash; empty: no check

}  // namespace

void RefuseReparsePointsBelow(std::wstring root) {
  if (!root.empty() && root.back() != L'\\' && root.back() != L'/') root += L'\\';
  const std::lock_guard<std::mutex> lock(rootLock);
  checkRoot = std::move(root);
}

std::wstring ReparseCheckRoot() {
  const std::lock_guard<std::mutex> lock(rootLock);
  return checkRoot;
}

std::wstring ReparsePointOnTheWay(const std::wstring& target) {
  const std::wstring root = ReparseCheckRoot();
  if (root.empty()) return {};
  if (!IsInsideFolder(root, target)) {
    return target + L" is not inside " + root + L": not touched with administrator rights";
  }
  // Every level is asked again, by its handle: nothing found plain before
  // says anything about what is there now. The target itself is never
  // followed (an operation on a link acts on the link); only a folder on the
  // way can lead elsewhere.
  HeldTree tree;
  std::wstring error;
  if (!tree.HoldRoot(root, error)) return error;
  if (tree.Hold(std::wstring(ParentFolderOf(target)), error) || error.empty()) return {};
  return error + L": " + target + L" is not touched with administrator rights";
}

}  // namespace orv::win
