// Which of the files a release retires this installation holds in a version
// the release retired: only those go. A copy the user changed, or one the
// updater never installed, has other bytes and stays.
#pragma once

#include <string>
#include <vector>

#include "job/install/install_transaction.h"
#include "job/selection.h"

namespace orv::job {

struct RetiredCopy {
  std::wstring place;  // relative to the installation, for the status line
  InstallTransaction::Retiring retiring;
};

// The copies under `installation` (a full path with its trailing backslash)
// whose bytes are a retired version, in the order of `retirements`. A place
// with no file needs nothing; one reached through a reparse point, one that
// is read-only, and one whose bytes are another version or cannot be read
// stay, each with a line in the diagnostic log.
std::vector<RetiredCopy> FindRetiredCopies(const std::wstring& installation, const std::vector<Retirement>& retirements);

}  // namespace orv::job
