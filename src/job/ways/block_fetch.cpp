#include "job/ways/block_fetch.h"

#include <algorithm>
#include <vector>

#include "base/block_map.h"
#include "base/block_matcher.h"
#include "base/multipart_ranges.h"
#include "base/sha256.h"
#include "job/ways/range_batch.h"
#include "job/ways/range_prefetch.h"
#include "job/update_job.h"
#include "win/crypto.h"
#include "win/diagnostic_log.h"
#include "win/file_reader.h"
#include "win/held_file.h"
#include "win/http_client.h"

namespace orv::job {
namespace {

constexpr std::size_t kCopyChunk = 1 << 20;

using Kind = BlockFetchOutcome::Kind;

class BlockFetch : private RangeBatchTarget {
 public:
  BlockFetch(win::HttpClient& http, const DownloadRecord& record, win::HeldFile& target,
             const BlockFetchEvents& events)
      : http_(http), record_(record), target_(target), events_(events) {}

  BlockFetchOutcome Run(const std::wstring& installedPath) {
    std::optional<BlockMap> map = FetchMap();
    if (!map) return outcome_;
    win::FileReader installed;
    std::wstring error;
    if (!installed.Open(installedPath, error)) return FallBack(L"the installed file cannot be read: " + error);
    const DeltaPlanning planning = PlanDelta(*map, installed, [this] { return Stopped(); });
    if (planning.outcome == DeltaPlanning::Outcome::kStopped) return Stop();
    if (planning.outcome != DeltaPlanning::Outcome::kPlanned) return FallBack(L"the installed file cannot be read");
    if (planning.plan.copiedBytes == 0) return FallBack(L"the installed file holds no block of the new one");
    return Build(planning.plan, installed);
  }

 private:
  std::optional<BlockMap> FetchMap() {
    std::string bytes;
    const auto limit = static_cast<std::int64_t>(record_.blockMapSize);
    const win::HttpResult result = http_.GetToStringQuietly(record_.blockMapUrl, bytes, limit);
    LogTransfer(record_.blockMapUrl, result);
    ++outcome_.requests;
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
    if (std::wstring(hex.begin(), hex.end()) != record_.blockMapSha256) {
      return NoMap(L"map refused: SHA-256 differs");
    }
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
    if (!target_.Open(static_cast<std::int64_t>(*record_.size), error)) return FallBack(error);
    if (events_.begin) events_.begin(static_cast<std::int64_t>(plan.fetchedBytes));
    plan_ = &plan;
    installed_ = &installed;
    for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
      const DeltaPiece& piece = plan.pieces[i];
      if (piece.kind != DeltaPiece::Kind::kFetch) continue;
      fetches_.push_back(i);
      spans_.push_back(ByteSpan{piece.targetOffset, piece.length});
    }
    // Many ranges to a request while the server answers them so; one at a
    // time once it has shown it does not. Once it has answered a request for
    // many as asked, the rest go several requests in flight.
    bool singly = false;
    bool aheadTried = false;
    std::wstring validator;
    for (std::size_t next = 0; next < spans_.size();) {
      if (Stopped()) return Stop();
      if (!aheadTried && !singly && next > 0 && events_.requestsInFlight > 1) {
        aheadTried = true;
        if (std::optional<BlockFetchOutcome> ended = FetchAhead(next, singly, validator)) return *ended;
        continue;
      }
      const std::span<const ByteSpan> rest(spans_.data() + next, spans_.size() - next);
      const std::size_t count = singly ? 1 : RangesForOneRequest(rest);
      batchBegin_ = next;
      const RangeBatchResult batch =
          FetchRangeBatch(http_, record_.downUrl, rest.first(count), *record_.size, validator, *this);
      if (std::optional<BlockFetchOutcome> ended = Apply(batch, count, next, singly, validator)) return *ended;
    }
    if (!WriteCopiesUpTo(plan.pieces.size(), error)) return Stopped() ? Stop() : FallBack(error);
    return Verify();
  }

  // What a request for `count` ranges from `next` on brought: the outcome to
  // end with, or none to go on (with `next` past the ranges written).
  std::optional<BlockFetchOutcome> Apply(const RangeBatchResult& batch, std::size_t count, std::size_t& next,
                                         bool& singly, std::wstring& validator) {
    ++outcome_.requests;
    outcome_.bytesMoved += batch.bytesMoved;
    if (batch.kind == RangeBatchResult::Kind::kStopped) return Stop();
    if (batch.kind == RangeBatchResult::Kind::kFailed) {
      if (Stopped()) return Stop();
      return FallBack(batch.reason.empty() ? L"a range failed" : L"a range failed: " + batch.reason);
    }
    // The first answer's validator guards the ranges after it.
    if (validator.empty()) validator = batch.validator;
    if (batch.kind == RangeBatchResult::Kind::kWhole) {
      win::LogEvent(L"[delta] " + record_.Place() + L": the server sent the whole file for ranges; it is used");
      return Verify();
    }
    if (batch.kind == RangeBatchResult::Kind::kAskSingly || batch.completed < count) {
      if (singly && batch.completed == 0) return FallBack(L"a range failed: " + batch.reason);
      if (!singly) win::LogEvent(L"[delta] " + record_.Place() + L": " + batch.reason + L"; one range a request from here");
      singly = true;
    }
    next += batch.completed;
    return std::nullopt;
  }

  // The ranges from `next` on, with requests in flight on connections of
  // their own while earlier answers are written. Ends early (to go on one
  // request at a time) when an answer is anything but the ranges asked.
  std::optional<BlockFetchOutcome> FetchAhead(std::size_t& next, bool& singly, std::wstring& validator) {
    std::vector<RangeBatchPlace> batches;
    for (std::size_t at = next; at < spans_.size();) {
      const std::size_t count = RangesForOneRequest(std::span<const ByteSpan>(spans_).subspan(at));
      batches.push_back({at, count});
      at += count;
    }
    RangePrefetch ahead(record_.downUrl, spans_, batches, *record_.size, validator, events_.requestsInFlight,
                        [this] { return Stopped(); });
    win::LogEvent(L"[delta] " + record_.Place() + L": " + std::to_wstring(batches.size()) + L" requests for " +
                  std::to_wstring(spans_.size() - next) + L" ranges, up to " +
                  std::to_wstring(ahead.Connections()) + L" in flight");
    std::optional<BlockFetchOutcome> ended;
    std::wstring error;
    for (std::size_t i = 0; i < batches.size() && !ended && !singly; ++i) {
      const auto [begin, count] = batches[i];
      std::optional<BufferedBatch> got = ahead.Take(i);
      if (!got) {
        // Too large to hold: fetched here, straight into the file.
        batchBegin_ = begin;
        const RangeBatchResult batch = FetchRangeBatch(http_, record_.downUrl,
                                                       std::span<const ByteSpan>(spans_).subspan(begin, count),
                                                       *record_.size, validator, *this);
        ended = Apply(batch, count, next, singly, validator);
        continue;
      }
      if (got->result.kind == RangeBatchResult::Kind::kFailed && !Stopped()) {
        // Asked again one request at a time, where a whole file can be taken as it comes.
        ++outcome_.requests;
        outcome_.bytesMoved += got->result.bytesMoved;
        win::LogEvent(L"[delta] " + record_.Place() + L": " + got->result.reason + L"; asked again");
        break;
      }
      // Written as a batch answered in place would be.
      batchBegin_ = begin;
      for (std::size_t r = 0; r < got->result.completed && !ended; ++r) {
        const std::string& bytes = got->ranges[r];
        if (!Reach(r, error) || !Put(bytes.data(), bytes.size(), error)) {
          ended = Stopped() ? Stop() : FallBack(error);
        } else {
          Ended(r);
        }
      }
      if (!ended) ended = Apply(got->result, count, next, singly, validator);
    }
    ahead.Close();
    outcome_.requests += ahead.UntakenRequests();
    outcome_.bytesMoved += ahead.UntakenBytes();
    return ended;
  }

  BlockFetchOutcome Verify() {
    std::wstring error;
    if (!target_.Commit(error)) return FallBack(error);
    const std::optional<std::string>& digest = target_.Sha256Hex();
    if (target_.Size() != *record_.size || !digest || std::wstring(digest->begin(), digest->end()) != record_.sha256) {
      return FallBack(L"rebuilt file differs from the signed SHA-256");
    }
    outcome_.kind = Kind::kBuilt;
    return outcome_;
  }

  // RangeBatchTarget: the batch's ranges go in between the copied pieces.
  bool Reach(std::size_t index, std::wstring& error) override {
    return WriteCopiesUpTo(fetches_[batchBegin_ + index], error);
  }
  bool Put(const char* data, std::size_t size, std::wstring& error) override {
    if (!target_.Write(data, size, error)) return false;
    position_ += size;
    fetched_ += static_cast<std::int64_t>(size);
    if (events_.progress) events_.progress(fetched_);
    return true;
  }
  void Ended(std::size_t index) override { written_ = fetches_[batchBegin_ + index] + 1; }
  std::uint64_t Position() const override { return position_; }

  // Writes the pieces from the first one not written up to `end` (excluded),
  // which are all copies of the installed file.
  bool WriteCopiesUpTo(std::size_t end, std::wstring& error) {
    for (; written_ < end; ++written_) {
      const DeltaPiece& piece = plan_->pieces[written_];
      if (piece.kind != DeltaPiece::Kind::kCopy) {
        error = L"the pieces came out of order";
        return false;
      }
      buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(piece.length, kCopyChunk)));
      for (std::uint64_t done = 0; done < piece.length;) {
        if (Stopped()) {
          error = L"stopped";
          return false;
        }
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(piece.length - done, kCopyChunk));
        if (!installed_->ReadAt(piece.sourceOffset + done, buffer_.data(), size)) {
          error = L"the installed file cannot be read";
          return false;
        }
        if (!target_.Write(buffer_.data(), size, error)) return false;
        done += size;
      }
      position_ += piece.length;
      outcome_.bytesCopied += piece.length;
    }
    return true;
  }

  std::optional<BlockMap> NoMap(std::wstring reason) {
    FallBack(std::move(reason));
    return std::nullopt;
  }
  bool Stopped() const {
    try {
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
  // While the file is built: the plan, its fetched pieces (their indexes and
  // ranges), the first piece not written, the file's bytes written, and the
  // first range of the request in flight.
  const DeltaPlan* plan_ = nullptr;
  win::FileReader* installed_ = nullptr;
  std::vector<std::size_t> fetches_;
  std::vector<ByteSpan> spans_;
  std::size_t written_ = 0;
  std::uint64_t position_ = 0;
  std::int64_t fetched_ = 0;
  std::size_t batchBegin_ = 0;
  std::vector<char> buffer_;
};

}  // namespace

BlockFetchOutcome FetchByBlocks(win::HttpClient& http, const DownloadRecord& record, const std::wstring& installedPath,
                                win::HeldFile& target, const BlockFetchEvents& events) {
  try {
    if (record.blockMapUrl.empty() || !record.size || record.sha256.empty()) {
      return {Kind::kFallBack, L"the release gives no block map", 0, 0, 0};
    }
    return BlockFetch(http, record, target, events).Run(installedPath);
  } catch (...) {
    return {Kind::kFallBack, L"the block transfer failed unexpectedly", 0, 0, 0};
  }
}

}  // namespace orv::job
