// The download stage's first try for a file with a block map: build it from
// the installed copy and byte ranges (FetchByBlocks) into a held file of its
// own in the staging folder. Anything short of a verified file leaves nothing
// behind and says so in the diagnostic log, and the file is fetched whole as
// it would have been. Worker threads.
#pragma once

#include <memory>
#include <string>

#include "job/block_fetch.h"
#include "job/download_record.h"

namespace orv::win {
class HeldFile;
class HttpClient;
}  // namespace orv::win

namespace orv::job {

enum class BlockDeltaResult {
  kBuilt,    // `built` holds the new file, verified
  kWhole,    // not tried, or it fell back: fetch the file whole
  kStopped,  // the stop check answered true
};

// Tried only in a verifying build, for a record with a block map whose file is
// installed at `installation` + dir + file name. `stagingPrefix` is the
// staging folder with its trailing backslash.
BlockDeltaResult BuildByBlocks(win::HttpClient& http, const DownloadRecord& record, const std::wstring& installation,
                               const std::wstring& stagingPrefix, bool verifying, const BlockFetchEvents& events,
                               std::shared_ptr<win::HeldFile>& built);

}  // namespace orv::job
