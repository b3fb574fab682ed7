// One selected file's transfer, as a thread of the download stage runs it: the
// ways the file may come by (transfer_way.h) are asked in the order that moves
// the fewest bytes, each falling to the next on any doubt, down to the whole
// file, which goes into a held file of its own (the resume store's, or a new
// one in the staging folder), hashed as it arrives. Only a whole file comes
// back held; a broken one is kept in the resume store or deleted, as a
// transfer of its own would leave it. The staged path is not touched here:
// files are put in their places in list order by the stage.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "job/ways/block_fetch.h"
#include "job/download_record.h"
#include "job/resume_store.h"
#include "win/held_file.h"
#include "win/http_client.h"

namespace orv::job {

struct FetchedFile {
  // The whole file, held; null when it was not fetched, not requested, or
  // the transfer failed or was stopped.
  std::shared_ptr<win::HeldFile> held;
  // The resume store's entry the file came through, if any; dropped when the
  // file is not put in place.
  std::unique_ptr<KeptTransfer> kept;
  bool stopped = false;
  // What its transfer logged, held for the stage to write when the file's turn comes.
  std::vector<std::string> logLines = {};
};

// `appDir` ends with its separator; `stagingPrefix` is the staging folder's,
// which exists. `verifying`: a file whose size and digest the release does not
// give is not requested. `blockEvents` follow a file built from blocks; a whole
// transfer raises the client's own events.
FetchedFile FetchFile(win::HttpClient& http, const DownloadRecord& record, const std::wstring& appDir,
                      const std::wstring& stagingPrefix, bool verifying, const BlockFetchEvents& blockEvents);

// A whole file that is not put in place after all (the stage was stopped first).
void LetGo(FetchedFile& fetched);

}  // namespace orv::job
