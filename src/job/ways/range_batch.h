// One request for several byte ranges of a file, read into a target that is
// written in order (the block-map plan's file). Worker threads.
//
// The answer may be a 206 multipart/byteranges (read by
// MultipartRangesReader: the parts asked, in order, perhaps fewer), a 206 of
// the first range alone (a server that takes only one), or a 200 with the
// whole file (a server that ignores ranges, or a file changed under
// If-Range): its bytes past what the target holds already go into the target,
// so that nothing that came is thrown away; the file's digest decides later.
// Ranges after a gap or after a single part are the caller's to ask again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/multipart_ranges.h"

namespace orv::win {
class HttpClient;
}

namespace orv::job {

// Where the bytes go.
class RangeBatchTarget {
 public:
  virtual ~RangeBatchTarget() = default;
  // Range `index` of the batch begins: everything of the file before it is to
  // be written now.
  virtual bool Reach(std::size_t index, std::wstring& error) = 0;
  // The next bytes of the file, at the write position.
  virtual bool Put(const char* data, std::size_t size, std::wstring& error) = 0;
  // Range `index` has come whole.
  virtual void Ended(std::size_t index) = 0;
  // How many bytes of the file, from its start, are written.
  virtual std::uint64_t Position() const = 0;
};

struct RangeBatchResult {
  enum class Kind : std::uint8_t {
    kParts,       // `completed` ranges from the first came whole (fewer than asked: ask the rest singly)
    kWhole,       // the answer was the whole file, and the target now holds all of it
    kAskSingly,   // unread: the server answers one range at a time (nothing was written)
    kFailed,      // fetch the file whole; `reason` says why
    kStopped,
  };
  Kind kind = Kind::kFailed;
  std::size_t completed = 0;
  std::uint64_t bytesMoved = 0;  // body bytes received
  std::wstring validator;        // the answer's, for the requests after it
  std::wstring reason;           // kFailed, and why fewer came for kParts
};

// `ranges` ascending and disjoint within `entitySize`, at least one;
// `validator` guards the request (If-Range) when usable, and a 206 of another
// version is refused. Without `takeWhole` a 200 is refused unread (kFailed),
// for a target that holds its bytes in memory. Never throws.
RangeBatchResult FetchRangeBatch(win::HttpClient& http, const std::wstring& url, std::span<const ByteSpan> ranges,
                                 std::uint64_t entitySize, const std::wstring& validator, RangeBatchTarget& target,
                                 bool takeWhole = true);

}  // namespace orv::job
