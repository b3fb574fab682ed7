// Several byte ranges of one entity in one request: the request's Range
// header, how many ranges go into one, and a strict reader of the
// multipart/byteranges answer. Platform-free.
//
// The reader takes nothing on trust: the body must begin with the boundary
// the answer's Content-Type names (nothing but one CRLF before it), every part
// must carry exactly one Content-Range that is one of the ranges asked, each
// at most once and in the order asked, its bytes are counted by that range
// (never searched for the boundary), the boundary must follow them at once,
// and the body must end with the closing boundary. A part may be left out
// (a server may send fewer parts); what the caller does with a gap is its own
// business. Anything else refuses the answer, with a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// One range of an entity: bytes [first, first + length), length at least 1.
struct ByteSpan {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
  std::uint64_t Last() const { return first + length - 1; }
};

// Bounds of one request. Servers commonly take 8 KB of a header line and a
// hundred or more ranges; these stay well inside both.
inline constexpr std::size_t kMaxRangesPerRequest = 64;
inline constexpr std::size_t kMaxRangeHeaderLength = 3000;  // the value after "Range: "

// How many of `ranges`, from the first on, go into one request: at least one
// (when there is any), at most `maxRanges`, and no more than keep the Range
// value within `maxHeaderLength` characters.
std::size_t RangesForOneRequest(std::span<const ByteSpan> ranges, std::size_t maxRanges = kMaxRangesPerRequest,
                                std::size_t maxHeaderLength = kMaxRangeHeaderLength);

// "Range: bytes=a-b,c-d,...\r\n", with "If-Range: <validator>\r\n" where the
// validator is usable (IsUsableValidator) and none where it is empty.
std::wstring ByteRangesRequestHeaders(std::span<const ByteSpan> ranges, std::wstring_view validator);

// The boundary of a Content-Type "multipart/byteranges; boundary=..." (the
// type and the parameter's name in any case, the value a token or a quoted
// string); nullopt for any other type, a missing or repeated boundary, or one
// that is not 1 to 70 of the characters a boundary may hold.
std::optional<std::string> ByteRangesBoundary(std::wstring_view contentType);

// Receives what the reader finds, in order. Returning false ends the reading
// (the reader then counts as refused, with the reason "stopped by the caller").
class RangePartSink {
 public:
  virtual ~RangePartSink() = default;
  // A part for `asked[index]` begins.
  virtual bool PartBegins(std::size_t index) = 0;
  virtual bool PartBytes(const char* data, std::size_t size) = 0;
  // Every byte of the part has come.
  virtual bool PartEnds(std::size_t index) = 0;
};

class MultipartRangesReader {
 public:
  // Bounds of a part's headers: a line, all of them, how many.
  static constexpr std::size_t kMaxHeaderLine = 1024;
  static constexpr std::size_t kMaxHeaderBytes = 8192;
  static constexpr std::size_t kMaxHeaderLines = 16;

  // `asked`: ascending and disjoint, each inside `entitySize`.
  MultipartRangesReader(std::string boundary, std::vector<ByteSpan> asked, std::uint64_t entitySize,
                        RangePartSink& sink);

  // The next bytes of the body. False once the answer is refused (or the
  // sink ended it); nothing more is read then.
  bool Feed(const char* data, std::size_t size);
  // The body has ended: true only when it ended right after the closing
  // boundary, with at least one part.
  bool Finish();

  bool Refused() const { return state_ == State::kRefused; }
  const std::string& Refusal() const { return refusal_; }
  std::size_t Parts() const { return parts_; }

 private:
  enum class State : unsigned char {
    kStart,        // before the first boundary: "--" or CRLF "--"
    kLiteral,      // matching expected_ byte by byte, then going to next_
    kAfterBoundary,  // CRLF (a part follows) or "--" (the end)
    kHeaderLine,
    kData,
    kEpilogue,     // after the closing boundary: at most one CRLF
    kDone,
    kRefused,
  };
  bool Refuse(std::string reason);
  bool Step(char c);
  bool HeaderLineEnded();
  bool HeadersEnded();
  void Expect(std::string literal, State next);

  std::string delimiter_;  // "--" + boundary
  std::vector<ByteSpan> asked_;
  std::uint64_t entitySize_;
  RangePartSink& sink_;
  State state_ = State::kStart;
  std::string expected_;
  std::size_t matched_ = 0;
  State next_ = State::kDone;
  std::string pair_;  // the two bytes after a boundary
  std::string line_;
  std::size_t headerBytes_ = 0;
  std::size_t headerLines_ = 0;
  std::optional<std::size_t> partIndex_;  // from the part's Content-Range
  bool rangeSeen_ = false;
  std::uint64_t dataLeft_ = 0;
  std::size_t nextIndex_ = 0;  // the lowest index a part may still have
  std::size_t parts_ = 0;
  std::size_t epilogue_ = 0;
  std::string refusal_;
};

}  // namespace orv
