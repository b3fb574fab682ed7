// Whether a staged file may be installed over the client's file.
#pragma once

#include <string>
#include <vector>

#include "job/download_record.h"

namespace orv::job {

// Empty when a staged file of `size` bytes and `sha256Hex` (lower-case
// hexadecimal) may be installed; otherwise why not, for the diagnostic log. In
// a verifying build the release must give the file's size and SHA-256 and the
// file must match both; a build that installs unsigned files checks nothing.
std::wstring StagedFileMismatch(const DownloadRecord& record, std::uint64_t size, const std::string& sha256Hex,
                                bool verifying);

// Makes sure `file` is held (a file an earlier job staged is held and hashed
// now, once and for all) and checks it. Empty when it may be installed;
// otherwise why not. `wrong` tells a file that is there but does not match
// from one that is missing or cannot be read.
std::wstring HoldAndCheckStagedFile(StagedFile& file, bool verifying, bool* wrong = nullptr);

// For each staged file, whether it is the one installed at its place: two
// records of the same place (folder and name, ASCII letters folded) are both
// fetched, and the later one's file is the one installed.
std::vector<bool> InstalledAtItsPlace(const StagedFiles& staged);

}  // namespace orv::job
