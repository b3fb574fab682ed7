// The multipart/byteranges reader against any answer: the ranges asked, the
// Content-Type and the body all come from the input, and the body arrives in
// pieces of a size the input chooses. Whatever it reads must keep its word:
// parts in ascending order of the ranges asked, each with exactly its bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/multipart_ranges.h"

namespace {

class CheckingSink : public orv::RangePartSink {
 public:
  explicit CheckingSink(const std::vector<orv::ByteSpan>& asked) : asked_(asked) {}
  bool PartBegins(std::size_t index) override {
    if (index >= asked_.size() || (began_ && index <= index_) || inPart_) __builtin_trap();
    began_ = true;
    inPart_ = true;
    index_ = index;
    bytes_ = 0;
    return true;
  }
  bool PartBytes(const char*, std::size_t size) override {
    if (!inPart_ || size == 0) __builtin_trap();
    bytes_ += size;
    if (bytes_ > asked_[index_].length) __builtin_trap();
    return true;
  }
  bool PartEnds(std::size_t index) override {
    if (!inPart_ || index != index_ || bytes_ != asked_[index_].length) __builtin_trap();
    inPart_ = false;
    ++ended_;
    return true;
  }
  std::size_t Ended() const { return ended_; }
  bool InPart() const { return inPart_; }

 private:
  const std::vector<orv::ByteSpan>& asked_;
  bool began_ = false;
  bool inPart_ = false;
  std::size_t index_ = 0;
  std::uint64_t bytes_ = 0;
  std::size_t ended_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  // Up to eight ranges, ascending and disjoint, of a file of 10^6 bytes.
  constexpr std::uint64_t kEntity = 1000000;
  std::vector<orv::ByteSpan> asked;
  const int count = 1 + next() % 8;
  std::uint64_t first = 0;
  for (int i = 0; i < count; ++i) {
    first += next() * 37u;
    const std::uint64_t length = 1 + next() % 16;
    if (first + length > kEntity) break;
    asked.push_back({first, length});
    first += length;
  }
  if (asked.empty()) return 0;
  const std::size_t piece = 1 + next() % 64;
  // The Content-Type: up to the first LF.
  std::wstring contentType;
  while (at < size && data[at] != '\n') contentType += static_cast<wchar_t>(data[at++]);
  if (at < size) ++at;
  const std::optional<std::string> boundary = orv::ByteRangesBoundary(contentType);
  if (boundary && (boundary->empty() || boundary->size() > 70)) __builtin_trap();

  CheckingSink sink(asked);
  orv::MultipartRangesReader reader(boundary.value_or("B"), asked, kEntity, sink);
  bool fed = true;
  while (fed && at < size) {
    const std::size_t taken = std::min(piece, size - at);
    fed = reader.Feed(reinterpret_cast<const char*>(data + at), taken);
    at += taken;
  }
  const bool finished = fed && reader.Finish();
  if (finished && (sink.Ended() == 0 || sink.InPart() || reader.Refused())) __builtin_trap();
  if (!finished && reader.Refusal().empty()) __builtin_trap();
  // The header of a request for what was asked stays within its bounds.
  const std::size_t fits = orv::RangesForOneRequest(asked);
  if (fits == 0 || fits > asked.size()) __builtin_trap();
  return 0;
}
