// The download stage's first try for a file with a block map: build it from
// the installed copy and byte ranges (FetchByBlocks) into a staged file of its
// own. Anything short of a verified file leaves nothing behind and says so in
// the diagnostic log, and the stage fetches the file whole as it would have.
// Worker threads.
#pragma once

#include <string>

#include "job/block_fetch.h"
#include "job/download_record.h"

namespace orv::win {
class HttpClient;
}

namespace orv::job {

enum class BlockDeltaResult {
  kStaged,   // `staged` holds the built file
  kWhole,    // not tried, or it fell back: fetch the file whole
  kStopped,  // the stop check answered true
};

// Tried only in a verifying build, for a record with a block map whose file is
// installed at `installation` + dir + file name. `stagingPrefix` is the
// staging folder with its trailing backslash.
BlockDeltaResult StageByBlocks(win::HttpClient& http, const DownloadRecord& record, const std::wstring& installation,
                               const std::wstring& stagingPrefix, StagedFile& staged, bool verifying,
                               const BlockFetchEvents& events);

}  // namespace orv::job
