// One way of bringing a selected file's new bytes into the staging folder
// (way_choice.h names them): what it would move for this file, and the
// transfer itself into a held file of its own, or why not. A file's transfer
// (file_transfer.cpp) makes the ways its entry and its installed copy allow,
// orders them by OrderWays and asks them in turn. Worker threads; a way
// serves one file, once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "job/ways/block_fetch.h"
#include "job/download_record.h"
#include "job/resume_store.h"
#include "job/ways/way_choice.h"
#include "win/held_file.h"
#include "win/http_client.h"

namespace orv::job {

struct WayContext {
  win::HttpClient& http;  // raises the stage's events for whole bodies
  const DownloadRecord& record;
  std::wstring appDir;         // ends with its separator
  std::wstring stagingPrefix;  // the staging folder, which exists, with its separator
  std::wstring installedPath;  // the installed copy, empty when there is none
  // For pieces the client does not report (block ranges); `stop` for all.
  const BlockFetchEvents& events;
};

struct WayResult {
  enum class Kind : std::uint8_t {
    kFetched,   // `held` holds the file, committed
    kFallBack,  // nothing is left held; `reason` says why
    kStopped,   // the stop check answered true; nothing is left held
  };
  Kind kind = Kind::kFallBack;
  std::wstring reason;  // kFallBack: for the diagnostic log
  std::wstring note;    // kFetched: how it came, for the diagnostic log (may be empty)
  std::shared_ptr<win::HeldFile> held;
  std::unique_ptr<KeptTransfer> kept;  // kFetched: the resume store's entry it came through, if any

  static WayResult FallBack(std::wstring why) {
    WayResult result;
    result.reason = std::move(why);
    return result;
  }
  static WayResult Stopped() {
    WayResult result;
    result.kind = Kind::kStopped;
    return result;
  }
};

class TransferWay {
 public:
  virtual ~TransferWay() = default;
  virtual WayKind Kind() const = 0;
  // What it would move for this file (the block map: its map; see WayCost).
  virtual std::uint64_t BytesToMove() const = 0;
  // `ceiling`: the block map's (WayTurn). Every way but the plain file hands
  // back only a file of the signed size and SHA-256. Never throws.
  virtual WayResult Fetch(const WayContext& context, std::optional<std::uint64_t> ceiling) = 0;
};

}  // namespace orv::job
