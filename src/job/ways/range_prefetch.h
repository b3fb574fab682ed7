// Requests for ranges in flight ahead of the one being written: the batches
// of a block-map plan fetched on connections of their own (an HTTP client
// each, on a thread each), held in memory until the caller takes them in
// order. At most `connections` batches are fetched or held beyond the one the
// caller waits for, and only batches of no more than kMaxBufferedBatchBytes,
// so memory stays bounded. A batch answered with the whole file is not read
// (the caller asks for it again and takes the whole file as it comes).
// Worker threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/multipart_ranges.h"
#include "job/ways/range_batch.h"

namespace orv::job {

inline constexpr std::uint64_t kMaxBufferedBatchBytes = std::uint64_t{4} << 20;

// One batch: `count` ranges of the plan from `begin` on.
struct RangeBatchPlace {
  std::size_t begin = 0;
  std::size_t count = 0;
};

struct BufferedBatch {
  RangeBatchResult result;
  std::vector<std::string> ranges;  // the bytes of each range that came whole (result.completed)
};

class RangePrefetch {
 public:
  // `spans` outlives the object. Starts up to `connections` threads; with
  // none (none could be had), every Take answers nullopt.
  RangePrefetch(std::wstring url, std::span<const ByteSpan> spans, std::vector<RangeBatchPlace> batches,
                std::uint64_t entitySize, std::wstring validator, unsigned connections, std::function<bool()> stop);
  ~RangePrefetch() { Close(); }
  RangePrefetch(const RangePrefetch&) = delete;
  RangePrefetch& operator=(const RangePrefetch&) = delete;

  // Waits for batch `index` (taken in order) and hands it over; nullopt when
  // it is not fetched ahead (too large, or no thread): the caller fetches it.
  std::optional<BufferedBatch> Take(std::size_t index);
  // The threads (connections) fetching ahead.
  std::size_t Connections() const { return threads_.size(); }
  // Takes no further batch, ends those in flight at their next read and
  // waits for them.
  void Close();
  // Once closed: what batches that were fetched but never taken moved.
  std::uint64_t UntakenBytes() const { return untakenBytes_; }
  int UntakenRequests() const { return untakenRequests_; }

 private:
  enum class State : std::uint8_t { kWaiting, kFetching, kDone, kNotAhead };
  // A thread's body: never lets an exception out.
  void Work();
  void WorkOnBatches();

  const std::wstring url_;
  const std::span<const ByteSpan> spans_;
  const std::vector<RangeBatchPlace> batches_;
  const std::uint64_t entitySize_;
  const std::wstring validator_;
  const std::function<bool()> stop_;
  const std::size_t window_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<State> states_;
  std::vector<std::optional<BufferedBatch>> results_;
  std::size_t taken_ = 0;  // batches before it are the caller's
  bool closing_ = false;
  std::atomic<bool> abandoned_{false};  // read by the transfers' stop checks
  std::uint64_t untakenBytes_ = 0;
  int untakenRequests_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace orv::job
