// An elevated updater must not be led elsewhere by a junction or a link that
// a user planted inside the installation: once a root is set, every file
// operation of an install and of its recovery goes through the folders from
// that root down, held and checked by their handles (win::HeldTree).
// Process-wide; any thread.
#pragma once

#include <string>

namespace orv::win {

// From now on folders below `root` (a full path; the root itself is not
// judged) are checked; empty turns the check off, as it is by default.
void RefuseReparsePointsBelow(std::wstring root);
std::wstring ReparseCheckRoot();

// Empty when no root is set, or when `target` lies inside the root and every
// folder on the way to it (the root and `target` itself excluded: an operation
// on a link acts on the link) is a plain folder or does not exist yet;
// otherwise why the target must not be touched. Each call asks again.
std::wstring ReparsePointOnTheWay(const std::wstring& target);

}  // namespace orv::win
