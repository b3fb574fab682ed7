#include "job/ways/range_batch.h"

#include <optional>
#include <vector>

#include "base/byte_range.h"
#include "job/update_job.h"
#include "win/http_body_sink.h"
#include "win/http_client.h"

namespace orv::job {
namespace {

using Kind = RangeBatchResult::Kind;

// Bytes a multipart answer may hold besides the ranges: a boundary line and
// the headers of each part, and the closing boundary.
constexpr std::uint64_t kPartOverhead = MultipartRangesReader::kMaxHeaderBytes + 200;

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring Asked(const ByteSpan& range, std::uint64_t size) {
  return L"bytes " + std::to_wstring(range.first) + L"-" + std::to_wstring(range.Last()) + L"/" +
         std::to_wstring(size);
}

class BatchSink : public win::HttpBodySink, private RangePartSink {
 public:
  enum class Form : std::uint8_t { kNone, kMultipart, kSingle, kWhole };

  BatchSink(std::span<const ByteSpan> ranges, std::uint64_t entitySize, RangeBatchTarget& target)
      : ranges_(ranges), entitySize_(entitySize), target_(target) {}

  // Which answers are read, and as what.
  std::wstring Check(const win::HttpRangesAnswer& answer, const std::wstring& validator, bool takeWhole) {
    const ByteSpan& first = ranges_.front();
    if (answer.status == 200 && !takeWhole) return L"the server sent the whole file for ranges fetched ahead";
    if (answer.status == 200) {
      if (answer.contentLength >= 0 && static_cast<std::uint64_t>(answer.contentLength) != entitySize_) {
        return L"the server answered 200 with " + std::to_wstring(answer.contentLength) + L" bytes, not the " +
               std::to_wstring(entitySize_) + L" of the file";
      }
      form_ = Form::kWhole;
      return {};
    }
    if (answer.status != 206) {
      return L"the server answered status " + std::to_wstring(answer.status) + L" for " + Asked(first, entitySize_);
    }
    if (IsUsableValidator(validator) && answer.validator != validator) {
      return L"the server answered 206 for another version of the file (validator \"" + answer.validator +
             L"\", earlier \"" + validator + L"\")";
    }
    if (std::optional<std::string> boundary = ByteRangesBoundary(answer.contentType)) {
      boundary_ = std::move(*boundary);
      form_ = Form::kMultipart;
      return {};
    }
    const std::optional<ContentRange> range = ParseContentRange(answer.contentRange);
    if (range && IsExactRange(*range, first.first, first.Last(), entitySize_) &&
        (answer.contentLength < 0 || static_cast<std::uint64_t>(answer.contentLength) == first.length)) {
      form_ = Form::kSingle;
      return {};
    }
    askSingly_ = ranges_.size() > 1;
    return L"the server answered 206 with Content-Range \"" + answer.contentRange + L"\" and Content-Type \"" +
           answer.contentType + L"\" for " + std::to_wstring(ranges_.size()) + L" ranges from " +
           Asked(first, entitySize_);
  }

  bool Open(std::int64_t, std::wstring& error) override {
    switch (form_) {
      case Form::kMultipart:
        reader_.emplace(boundary_, std::vector<ByteSpan>(ranges_.begin(), ranges_.end()), entitySize_,
                        static_cast<RangePartSink&>(*this));
        return true;
      case Form::kSingle:
        inPart_ = true;
        return Target(target_.Reach(0, error));
      case Form::kWhole:
        skip_ = target_.Position();
        return true;
      case Form::kNone: break;
    }
    error = L"an answer that was not checked";
    return false;
  }

  bool Write(const char* data, std::size_t size, std::wstring& error) override {
    received_ += size;
    switch (form_) {
      case Form::kMultipart:
        if (reader_->Feed(data, size)) return true;
        error = targetFailed_ ? error_ : gap_ ? L"the server left out a range" : Widen(reader_->Refusal());
        return false;
      case Form::kSingle:
        if (got_ + size > ranges_.front().length) {
          error = L"the server sent more than the range asked for";
          return false;
        }
        got_ += size;
        return Target(target_.Put(data, size, error));
      case Form::kWhole: {
        if (whole_ + size > entitySize_) {
          error = L"the server sent more than the file's size";
          return false;
        }
        // What the target holds already is not written again.
        const std::uint64_t skipped = whole_ < skip_ ? std::min<std::uint64_t>(skip_ - whole_, size) : 0;
        whole_ += size;
        if (skipped == size) return true;
        return Target(target_.Put(data + skipped, size - static_cast<std::size_t>(skipped), error));
      }
      case Form::kNone: break;
    }
    return false;
  }

  bool Commit(std::wstring& error) override {
    switch (form_) {
      case Form::kMultipart:
        if (reader_->Finish()) return true;
        error = Widen(reader_->Refusal());
        return false;
      case Form::kSingle:
        if (got_ != ranges_.front().length) {
          error = L"the range ended early";
          return false;
        }
        inPart_ = false;
        target_.Ended(0);
        completed_ = 1;
        return true;
      case Form::kWhole:
        if (whole_ == entitySize_) return true;
        error = L"the whole file ended after " + std::to_wstring(whole_) + L" bytes";
        return false;
      case Form::kNone: break;
    }
    return false;
  }

  Form form() const { return form_; }
  bool AskSingly() const { return askSingly_; }
  bool InPart() const { return inPart_; }
  bool TargetFailed() const { return targetFailed_; }
  std::size_t Completed() const { return completed_; }
  std::uint64_t Received() const { return received_; }

 private:
  bool PartBegins(std::size_t index) override {
    // The target is written in order: a part after a gap waits for a request of its own.
    if (index != completed_) {
      gap_ = true;
      return false;
    }
    inPart_ = true;
    return Target(target_.Reach(index, error_));
  }
  bool PartBytes(const char* data, std::size_t size) override { return Target(target_.Put(data, size, error_)); }
  bool PartEnds(std::size_t index) override {
    inPart_ = false;
    target_.Ended(index);
    ++completed_;
    return true;
  }
  bool Target(bool written) {
    if (!written) targetFailed_ = true;
    return written;
  }

  std::span<const ByteSpan> ranges_;
  std::uint64_t entitySize_;
  RangeBatchTarget& target_;
  Form form_ = Form::kNone;
  std::string boundary_;
  std::optional<MultipartRangesReader> reader_;
  bool askSingly_ = false;
  bool gap_ = false;
  bool inPart_ = false;
  bool targetFailed_ = false;
  std::wstring error_;
  std::size_t completed_ = 0;
  std::uint64_t got_ = 0;
  std::uint64_t whole_ = 0;
  std::uint64_t skip_ = 0;
  std::uint64_t received_ = 0;
};

}  // namespace

RangeBatchResult FetchRangeBatch(win::HttpClient& http, const std::wstring& url, std::span<const ByteSpan> ranges,
                                 std::uint64_t entitySize, const std::wstring& validator, RangeBatchTarget& target,
                                 bool takeWhole) {
  RangeBatchResult outcome;
  try {
    if (ranges.empty()) {
      outcome.reason = L"no range to fetch";
      return outcome;
    }
    std::uint64_t bodyBound = 0;
    for (const ByteSpan& range : ranges) bodyBound += range.length + kPartOverhead;
    bodyBound = std::max(bodyBound, entitySize);
    BatchSink sink(ranges, entitySize, target);
    const win::HttpRangesCheck check = [&](const win::HttpRangesAnswer& answer) {
      return sink.Check(answer, validator, takeWhole);
    };
    const win::HttpResult result = http.GetRanges(url, ByteRangesRequestHeaders(ranges, validator), sink,
                                                  static_cast<std::int64_t>(bodyBound), check);
    LogTransfer(url + L" (" + std::to_wstring(ranges.size()) + (ranges.size() == 1 ? L" range)" : L" ranges)"), result);
    outcome.bytesMoved = sink.Received();
    outcome.validator = result.validator;
    outcome.completed = sink.Completed();
    if (result.outcome == win::HttpOutcome::kStopped) {
      outcome.kind = Kind::kStopped;
      return outcome;
    }
    const std::wstring why = result.rangeNote.empty() ? result.error : result.rangeNote;
    if (result.Ok()) {
      if (sink.form() == BatchSink::Form::kWhole) {
        outcome.kind = Kind::kWhole;
        return outcome;
      }
      outcome.kind = Kind::kParts;
      if (outcome.completed < ranges.size()) {
        outcome.reason = L"the server sent " + std::to_wstring(outcome.completed) + L" of " +
                         std::to_wstring(ranges.size()) + L" ranges";
      }
      return outcome;
    }
    outcome.reason = why;
    if (sink.form() == BatchSink::Form::kNone && sink.AskSingly()) {
      outcome.kind = Kind::kAskSingly;
    } else if (sink.form() == BatchSink::Form::kMultipart && !sink.InPart() && !sink.TargetFailed()) {
      // Every part up to here came whole and is written; the rest is asked again.
      outcome.kind = Kind::kParts;
    } else {
      outcome.kind = Kind::kFailed;
    }
  } catch (...) {
    outcome.kind = Kind::kFailed;
    outcome.reason = L"the ranges failed unexpectedly";
  }
  return outcome;
}

}  // namespace orv::job
