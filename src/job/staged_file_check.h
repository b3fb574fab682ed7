// Whether a staged file may be installed over the client's file.
#pragma once

#include <string>

#include "job/download_record.h"

namespace orv::job {

// Empty when the staged file may be installed; otherwise why not, for the
// diagnostic log. In a verifying build the release must give the file's size
// and SHA-256 and the staged file must match both; a build that installs
// unsigned files checks nothing.
std::wstring StagedFileMismatch(const DownloadRecord& record, const std::wstring& stagedPath, bool verifying);
// The same for a file whose size and SHA-256 (lower-case hexadecimal) are known.
std::wstring StagedFileMismatch(const DownloadRecord& record, std::uint64_t size, const std::string& sha256Hex,
                                bool verifying);

}  // namespace orv::job
