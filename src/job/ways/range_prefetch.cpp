#include "job/ways/range_prefetch.h"

#include "win/http_client.h"

namespace orv::job {
namespace {

// Holds each range's bytes as they come, for the caller to write later.
class BufferTarget : public RangeBatchTarget {
 public:
  bool Reach(std::size_t index, std::wstring&) override {
    if (ranges.size() <= index) ranges.resize(index + 1);
    current_ = index;
    return true;
  }
  bool Put(const char* data, std::size_t size, std::wstring&) override {
    ranges[current_].append(data, size);
    return true;
  }
  void Ended(std::size_t) override {}
  std::uint64_t Position() const override { return 0; }

  std::vector<std::string> ranges;

 private:
  std::size_t current_ = 0;
};

std::uint64_t BytesOf(std::span<const ByteSpan> spans) {
  std::uint64_t bytes = 0;
  for (const ByteSpan& span : spans) bytes += span.length;
  return bytes;
}

}  // namespace

RangePrefetch::RangePrefetch(std::wstring url, std::span<const ByteSpan> spans, std::vector<RangeBatchPlace> batches,
                             std::uint64_t entitySize, std::wstring validator, unsigned connections,
                             std::function<bool()> stop)
    : url_(std::move(url)),
      spans_(spans),
      batches_(std::move(batches)),
      entitySize_(entitySize),
      validator_(std::move(validator)),
      stop_(std::move(stop)),
      window_(connections == 0 ? 1 : connections),
      states_(batches_.size(), State::kWaiting),
      results_(batches_.size()) {
  for (std::size_t i = 0; i < batches_.size(); ++i) {
    if (BytesOf(spans_.subspan(batches_[i].begin, batches_[i].count)) > kMaxBufferedBatchBytes) {
      states_[i] = State::kNotAhead;
    }
  }
  try {
    const std::size_t threads = std::min<std::size_t>(window_, batches_.size());
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  } catch (...) {
    // Fewer threads; with none the caller fetches every batch itself.
  }
}

void RangePrefetch::Close() {
  {
    const std::lock_guard guard(lock_);
    if (closing_) return;
    closing_ = true;
    // Requests still running end at their next read: nobody takes their bytes.
    abandoned_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  for (std::size_t i = taken_; i < results_.size(); ++i) {
    if (!results_[i]) continue;
    untakenBytes_ += results_[i]->result.bytesMoved;
    ++untakenRequests_;
  }
}

void RangePrefetch::Work() {
  try {
    WorkOnBatches();
  } catch (...) {
    // Whatever this thread had not begun is left to the caller, which fetches
    // a batch that is not ahead itself; none waits for a thread that is gone.
    const std::lock_guard guard(lock_);
    for (State& state : states_) {
      if (state == State::kWaiting) state = State::kNotAhead;
    }
  }
  changed_.notify_all();
}

void RangePrefetch::WorkOnBatches() {
  win::HttpClient http;
  http.SetStopCheck([this] { return abandoned_.load() || (stop_ && stop_()); });
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock guard(lock_);
      for (;;) {
        if (closing_) return;
        // The first batch not yet begun within the window past the caller.
        index = states_.size();
        bool waiting = false;
        for (std::size_t i = taken_; i < states_.size(); ++i) {
          if (states_[i] != State::kWaiting) continue;
          waiting = true;
          if (i < taken_ + window_) index = i;
          break;
        }
        if (index < states_.size()) break;
        if (!waiting) return;
        changed_.wait(guard);
      }
      states_[index] = State::kFetching;
    }
    BufferedBatch batch;
    try {
      BufferTarget target;
      const RangeBatchPlace& place = batches_[index];
      batch.result = FetchRangeBatch(http, url_, spans_.subspan(place.begin, place.count), entitySize_, validator_,
                                     target, false);
      batch.ranges = std::move(target.ranges);
    } catch (...) {
      batch.result.kind = RangeBatchResult::Kind::kFailed;
      batch.result.reason = L"the ranges failed unexpectedly";
    }
    {
      const std::lock_guard guard(lock_);
      results_[index] = std::move(batch);
      states_[index] = State::kDone;
    }
    changed_.notify_all();
  }
}

std::optional<BufferedBatch> RangePrefetch::Take(std::size_t index) {
  std::unique_lock guard(lock_);
  if (index >= states_.size()) return std::nullopt;
  std::optional<BufferedBatch> taken;
  if (!threads_.empty() && states_[index] != State::kNotAhead) {
    changed_.wait(guard, [&] { return states_[index] == State::kDone; });
    taken = std::move(results_[index]);
    results_[index].reset();
  }
  taken_ = std::max(taken_, index + 1);
  guard.unlock();
  changed_.notify_all();
  return taken;
}

}  // namespace orv::job
