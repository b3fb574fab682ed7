// Whether a staged file may be installed over the client's file.
#pragma once

#include <string>

#include "job/download_record.h"

namespace orv::job {

// In a verifying build the release must give the file's size and SHA-256 and
// the staged file must match both; a build that installs unsigned files
// checks nothing.
bool StagedFileMatches(const DownloadRecord& record, const std::wstring& stagedPath, bool verifying);

}  // namespace orv::job
