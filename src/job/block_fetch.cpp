/*
 * Rebuilds a file in one pass: Run fetches and checks the map, plans against the installed copy,
 * and has Build write copied and fetched pieces in order into the target. A stage that cannot go
 * on ends through FallBack or Stop, which set the verdict in the shared outcome_. The counters
 * there grow along the way, so an attempt that falls back still reports its traffic. kBuilt is set
 * only after the finished file has matched its size and digest.
 */
#include "job/block_fetch.h"

#include <algorithm>
#include <vector>

#include "base/block_map.h"
#include "base/block_matcher.h"
#include "base/sha256.h"
#include "win/crypto.h"
#include "win/file_reader.h"
#include "win/held_file.h"
#include "win/http_client.h"

namespace orv::job {
namespace {

// Limits the copy buffer to 1 MiB and sets how often a long copy asks the stop check.
constexpr std::size_t kCopyChunk = 1 << 20;

using Kind = BlockFetchOutcome::Kind;

// Hands a range's body on to the target, which stays open between ranges,
// and counts what has been fetched.
class RangeIntoTarget : public win::HttpBodySink {
 public:
  RangeIntoTarget(win::HeldFile& target, std::int64_t& fetched, const BlockFetchEvents& events)
      : target_(target), fetched_(fetched), events_(events) {}
  // Build opens the target once and commits it once after the last piece. Open and Commit do
  // nothing here, because passing them on would end the file after its first range.
  bool Open(std::int64_t, std::wstring&) override { return true; }
  bool Write(const char* data, std::size_t size, std::wstring& error) override {
    if (!target_.Write(data, size, error)) return false;
    // Counted only after the target took the bytes, so progress does not run ahead of the file.
    fetched_ += static_cast<std::int64_t>(size);
    if (events_.progress) events_.progress(fetched_);
    return true;
  }
  bool Commit(std::wstring&) override { return true; }

 private:
  win::HeldFile& target_;
  std::int64_t& fetched_;
  const BlockFetchEvents& events_;
};

// One attempt at one file. It holds references to the caller's objects, which must outlive it, and
// outcome_ accumulates, so an object serves a single Run.
class BlockFetch {
 public:
  BlockFetch(win::HttpClient& http, const DownloadRecord& record, win::HeldFile& target,
             const BlockFetchEvents& events)
      : http_(http), record_(record), target_(target), events_(events) {}

  BlockFetchOutcome Run(const std::wstring& installedPath) {
    std::optional<BlockMap> map = FetchMap();
    // FetchMap has already set the kind, and the reason for a fallback, when it gives no map.
    if (!map) return outcome_;
    win::FileReader installed;
    std::wstring error;
    if (!installed.Open(installedPath, error)) return FallBack(L"the installed file cannot be read: " + error);
    const DeltaPlanning planning = PlanDelta(*map, installed, [this] { return Stopped(); });
    if (planning.outcome == DeltaPlanning::Outcome::kStopped) return Stop();
    if (planning.outcome != DeltaPlanning::Outcome::kPlanned) return FallBack(L"the installed file cannot be read");
    // With nothing to copy, the ranges would add up to the whole file, so a single plain transfer
    // does the same work.
    if (planning.plan.copiedBytes == 0) return FallBack(L"the installed file holds no block of the new one");
    return Build(planning.plan, installed);
  }

 private:
  std::optional<BlockMap> FetchMap() {
    std::string bytes;
    const auto limit = static_cast<std::int64_t>(record_.blockMapSize);
    const win::HttpResult result = http_.GetToStringQuietly(record_.blockMapUrl, bytes, limit);
    ++outcome_.requests;
    // A negative count is raised to 0 first, as the cast would turn it into a huge unsigned
    // number.
    outcome_.bytesMoved += static_cast<std::uint64_t>(std::max<std::int64_t>(result.bytes, 0));
    if (result.outcome == win::HttpOutcome::kStopped) {
      Stop();
      return std::nullopt;
    }
    if (!result.Ok()) return NoMap(L"map not fetched: " + result.error);
    if (bytes.size() != record_.blockMapSize) {
      return NoMap(L"map refused: " + std::to_wstring(bytes.size()) + L" bytes, signed " +
                   std::to_wstring(record_.blockMapSize));
    }
    const std::string hex = win::ToHex(Sha256Digest(bytes));
    // Compared character by character, so blockMapSha256 must use the letter case that ToHex
    // writes.
    if (std::wstring(hex.begin(), hex.end()) != record_.blockMapSha256) {
      return NoMap(L"map refused: SHA-256 differs");
    }
    // Parsed only once size and digest match, so the reader sees just the bytes the record
    // describes.
    BlockMapReading reading = ReadBlockMap(bytes);
    if (!reading.map) return NoMap(reading.refusal);
    if (!record_.size || reading.map->fileSize != *record_.size) {
      return NoMap(L"map refused: it describes " + std::to_wstring(reading.map->fileSize) +
                   L" bytes, not the signed size");
    }
    return std::move(reading.map);
  }

  BlockFetchOutcome Build(const DeltaPlan& plan, win::FileReader& installed) {
    std::wstring error;
    // The size is known to be present here: FetchMap gives no map without it.
    if (!target_.Open(static_cast<std::int64_t>(*record_.size), error)) return FallBack(error);
    // This total and the later progress counts cover bytes of the file only; the map's own bytes
    // appear just in bytesMoved.
    if (events_.begin) events_.begin(static_cast<std::int64_t>(plan.fetchedBytes));
    std::int64_t fetched = 0;
    RangeIntoTarget sink(target_, fetched, events_);
    std::vector<char> buffer;
    std::wstring validator;
    for (const DeltaPiece& piece : plan.pieces) {
      if (Stopped()) return Stop();
      if (piece.kind == DeltaPiece::Kind::kCopy) {
        buffer.resize(std::min<std::uint64_t>(piece.length, kCopyChunk));
        for (std::uint64_t done = 0; done < piece.length;) {
          // A piece of 2.5 MiB is copied in three steps of 1, 1 and 0.5 MiB through the same
          // buffer.
          const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(piece.length - done, kCopyChunk));
          if (!installed.ReadAt(piece.sourceOffset + done, buffer.data(), size)) {
            return FallBack(L"the installed file cannot be read");
          }
          if (!target_.Write(buffer.data(), size, error)) return FallBack(error);
          done += size;
          // Not asked after a piece's last chunk, since the outer loop asks before the next piece.
          if (done < piece.length && Stopped()) return Stop();
        }
        outcome_.bytesCopied += piece.length;
        continue;
      }
      // The range starts at the piece's offset in the new file, but the sink simply writes on from
      // where the target stands, so the pieces must come in target order without gaps. The
      // validator is still empty for the first range.
      const win::HttpByteRange range{static_cast<std::int64_t>(piece.targetOffset),
                                     static_cast<std::int64_t>(piece.length),
                                     static_cast<std::int64_t>(*record_.size), validator};
      const std::int64_t before = fetched;
      const win::HttpResult result = http_.GetRange(record_.downUrl, sink, range);
      ++outcome_.requests;
      // Taken from the sink's count and added before the result is looked at, so bytes of a range
      // that broke off are included.
      outcome_.bytesMoved += static_cast<std::uint64_t>(fetched - before);
      if (result.outcome == win::HttpOutcome::kStopped) return Stop();
      if (!result.Ok()) return FallBack(result.rangeNote.empty() ? L"a range failed: " + result.error : result.rangeNote);
      // The first answer's validator guards the ranges after it.
      if (validator.empty()) validator = result.validator;
    }
    if (!target_.Commit(error)) return FallBack(error);
    const std::optional<std::string>& digest = target_.Sha256Hex();
    // Asked only after Commit; a missing digest counts as a mismatch.
    if (target_.Size() != *record_.size || !digest || std::wstring(digest->begin(), digest->end()) != record_.sha256) {
      return FallBack(L"rebuilt file differs from the signed SHA-256");
    }
    outcome_.kind = Kind::kBuilt;
    return outcome_;
  }

  std::optional<BlockMap> NoMap(std::wstring reason) {
    FallBack(std::move(reason));
    return std::nullopt;
  }
  bool Stopped() const {
    try {
      // No stop check means the transfer is never stopped, and one that throws counts as a wish to
      // go on.
      return events_.stop && events_.stop();
    } catch (...) {
      return false;
    }
  }
  BlockFetchOutcome FallBack(std::wstring reason) {
    outcome_.kind = Kind::kFallBack;
    outcome_.reason = std::move(reason);
    return outcome_;
  }
  BlockFetchOutcome Stop() {
    outcome_.kind = Kind::kStopped;
    return outcome_;
  }

  win::HttpClient& http_;
  const DownloadRecord& record_;
  win::HeldFile& target_;
  const BlockFetchEvents& events_;
  BlockFetchOutcome outcome_;
};

}  // namespace

BlockFetchOutcome FetchByBlocks(win::HttpClient& http, const DownloadRecord& record, const std::wstring& installedPath,
                                win::HeldFile& target, const BlockFetchEvents& events) {
  try {
    // Build reads the size without asking again, so a record lacking one must be turned away
    // before a BlockFetch is made.
    if (record.blockMapUrl.empty() || !record.size || record.sha256.empty()) {
      return {Kind::kFallBack, L"the release gives no block map", 0, 0, 0};
    }
    return BlockFetch(http, record, target, events).Run(installedPath);
  } catch (...) {
    // The counts gathered so far are lost with the BlockFetch object, so zeros are reported.
    return {Kind::kFallBack, L"the block transfer failed unexpectedly", 0, 0, 0};
  }
}

}  // namespace orv::job
