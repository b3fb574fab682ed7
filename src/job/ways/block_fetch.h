// A large file built from the installed copy of another version and byte
// ranges of the new one, by the file's signed block map (see
// base/block_matcher.h). Worker threads; the job's download stage calls it
// before a whole transfer, which it falls back to on any doubt.
//
// The map is fetched (no more than its signed size) and must match its signed
// SHA-256 and describe a file of the signed size. The installed copy is
// matched against it; the new file is then written in order into the target:
// copied pieces read from the installed copy, missing ones fetched as byte
// ranges (adjacent blocks as one range, many ranges to a request: see
// range_batch.h), guarded from the second request on by the validator the
// first answer gave. A server that answers one range at a time is then asked
// one at a time; one that sends the whole file has it used as it comes. The
// result counts only when the target, hashed as it was written, has the
// signed size and SHA-256.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "job/download_record.h"

namespace orv::win {
class HeldFile;
class HttpClient;
}  // namespace orv::win

namespace orv::job {

struct BlockFetchOutcome {
  enum class Kind : std::uint8_t {
    kBuilt,     // the target holds the new file, committed and verified
    kFallBack,  // fetch the file whole; `reason` says why
    kStopped,   // the stop check answered true
  };
  Kind kind = Kind::kFallBack;
  std::wstring reason;           // kFallBack: for the diagnostic log
  std::uint64_t bytesMoved = 0;  // received from the server: the map and the ranges
  std::uint64_t bytesCopied = 0; // taken from the installed copy
  int requests = 0;
};

struct BlockFetchEvents {
  // Once the plan is known: how many bytes of the file will be fetched.
  std::function<void(std::int64_t bytesToFetch)> begin;
  // The bytes of the file fetched so far.
  std::function<void(std::int64_t bytesFetched)> progress;
  // Asked between pieces and while the installed copy is read; true stops.
  std::function<bool()> stop;
  // Requests for ranges that may be in flight at once, each on a connection
  // of its own (the client's transfers in flight).
  unsigned requestsInFlight = 1;
};

// `record` must carry a block map, a size and a SHA-256; `installedPath` is
// the installed copy; `target` is held, empty, and is opened and written from
// its start (on anything but kBuilt it holds an incomplete file, which the
// caller discards). Never throws.
BlockFetchOutcome FetchByBlocks(win::HttpClient& http, const DownloadRecord& record, const std::wstring& installedPath,
                                win::HeldFile& target, const BlockFetchEvents& events);

}  // namespace orv::job
