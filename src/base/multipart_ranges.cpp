/*
 * Plans and writes a request for several byte ranges, then checks the multipart answer as it
 * arrives. ByteRangesBoundary takes the boundary out of the answer's Content-Type, and
 * MultipartRangesReader is built with it and with the spans that were asked. Feed passes part data
 * to the sink in blocks and gives the other bytes to Step, which moves state_ along: boundary,
 * header lines, data, boundary again. That state lives in members, so the body may be cut into
 * chunks anywhere. Finish must be called at the end, since only it notices a body that stops
 * early.
 */
#include "base/multipart_ranges.h"

#include <algorithm>

#include "base/byte_range.h"
#include "base/text_rules.h"

namespace orv {
namespace {

std::size_t Digits(std::uint64_t value) {
  std::size_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

bool IsBoundaryChar(wchar_t c) {
  if ((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) return true;
  return std::wstring_view(L"'()+_,-./:=? ").find(c) != std::wstring_view::npos;
}

// RFC 9110's tchar.
bool IsTokenChar(wchar_t c) {
  if ((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) return true;
  return std::wstring_view(L"!#$%&'*+-.^_`|~").find(c) != std::wstring_view::npos;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

void SkipBlanks(std::wstring_view text, std::size_t& at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
}

}  // namespace

std::size_t RangesForOneRequest(std::span<const ByteSpan> ranges, std::size_t maxRanges,
                                std::size_t maxHeaderLength) {
  std::size_t length = 6;  // "bytes="
  std::size_t count = 0;
  for (const ByteSpan& range : ranges) {
    if (count >= maxRanges) break;
    const std::size_t more = (count > 0 ? 1 : 0) + Digits(range.first) + 1 + Digits(range.Last());
    // The first range is exempt from the length limit, so one with very long offsets is still sent
    // by itself. For 0-99 and 200-299 the length goes from 6 to 10 and then, with the comma, to
    // 18.
    if (count > 0 && length + more > maxHeaderLength) break;
    length += more;
    ++count;
  }
  return count;
}

std::wstring ByteRangesRequestHeaders(std::span<const ByteSpan> ranges, std::wstring_view validator) {
  std::wstring headers = L"Range: bytes=";
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0) headers += L',';
    headers += std::to_wstring(ranges[i].first) + L"-" + std::to_wstring(ranges[i].Last());
  }
  headers += L"\r\n";
  // If-Range makes a server whose entity has changed send the whole of it, instead of ranges that
  // would not fit the bytes already held.
  if (IsUsableValidator(validator)) headers += L"If-Range: " + std::wstring(validator) + L"\r\n";
  return headers;
}

std::optional<std::string> ByteRangesBoundary(std::wstring_view contentType) {
  const std::wstring text = Trim(contentType);
  const std::wstring_view view(text);
  std::size_t at = std::min(view.find(L';'), view.size());
  std::wstring type = Trim(view.substr(0, at));
  if (AsciiUpper(type) != L"MULTIPART/BYTERANGES") return std::nullopt;
  std::optional<std::wstring> boundary;
  while (at < view.size()) {
    // On each pass view[at] is a ';': either find stopped there or the check at the end of the
    // loop did. A ';' with nothing after it gives an empty name and is refused.
    ++at;  // the ';'
    SkipBlanks(view, at);
    const std::size_t nameBegins = at;
    while (at < view.size() && IsTokenChar(view[at])) ++at;
    const std::wstring name = AsciiUpper(view.substr(nameBegins, at - nameBegins));
    // No blank is allowed before the '=': the name in "boundary =x" stops at the blank.
    if (name.empty() || at >= view.size() || view[at] != L'=') return std::nullopt;
    ++at;
    std::wstring value;
    if (at < view.size() && view[at] == L'"') {
      ++at;
      for (;;) {
        if (at >= view.size()) return std::nullopt;
        wchar_t c = view[at++];
        if (c == L'"') break;
        if (c == L'\\') {
          if (at >= view.size()) return std::nullopt;
          c = view[at++];
        }
        value += c;
      }
    } else {
      // An unquoted value ends at the first character that is no tchar, so boundary=a/b is refused
      // at the '/' below, while "a/b" in quotes is accepted.
      const std::size_t valueBegins = at;
      while (at < view.size() && IsTokenChar(view[at])) ++at;
      value = std::wstring(view.substr(valueBegins, at - valueBegins));
      if (value.empty()) return std::nullopt;
    }
    SkipBlanks(view, at);
    if (at < view.size() && view[at] != L';') return std::nullopt;
    if (name == L"BOUNDARY") {
      if (boundary) return std::nullopt;
      boundary = std::move(value);
    }
  }
  if (!boundary || boundary->empty() || boundary->size() > 70 || boundary->back() == L' ') return std::nullopt;
  std::string bytes;
  for (const wchar_t c : *boundary) {
    if (!IsBoundaryChar(c)) return std::nullopt;
    bytes += static_cast<char>(c);
  }
  return bytes;
}

// asked_ has to be ascending because HeaderLineEnded does a binary search in it, and the sink is
// held by reference, so it must outlive the reader. An empty boundary refuses at once, which makes
// the first Feed return false.
MultipartRangesReader::MultipartRangesReader(std::string boundary, std::vector<ByteSpan> asked,
                                             std::uint64_t entitySize, RangePartSink& sink)
    : delimiter_("--" + boundary), asked_(std::move(asked)), entitySize_(entitySize), sink_(sink) {
  if (boundary.empty()) Refuse("no boundary");
}

// Keeps the first reason only, and returns false so that callers can return its result directly.
bool MultipartRangesReader::Refuse(std::string reason) {
  if (state_ != State::kRefused) refusal_ = std::move(reason);
  state_ = State::kRefused;
  return false;
}

// The literal must not be empty: kLiteral compares a byte before it looks at the length.
void MultipartRangesReader::Expect(std::string literal, State next) {
  expected_ = std::move(literal);
  matched_ = 0;
  next_ = next;
  state_ = State::kLiteral;
}

bool MultipartRangesReader::Feed(const char* data, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    if (state_ == State::kRefused) return false;
    if (state_ == State::kData) {
      const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(dataLeft_, size - at));
      if (!sink_.PartBytes(data + at, taken)) return Refuse("stopped by the caller");
      at += taken;
      dataLeft_ -= taken;
      if (dataLeft_ == 0) {
        // The sink hears of the part's end before the boundary behind it is checked, so a refusal
        // can still follow a PartEnds.
        if (!sink_.PartEnds(*partIndex_)) return Refuse("stopped by the caller");
        Expect("\r\n" + delimiter_, State::kAfterBoundary);
      }
      continue;
    }
    if (!Step(data[at++])) return false;
  }
  return state_ != State::kRefused;
}

bool MultipartRangesReader::Step(char c) {
  switch (state_) {
    case State::kStart:
      if (c == '\r') {
        Expect("\r\n" + delimiter_, State::kAfterBoundary);
      } else if (c == '-') {
        Expect(delimiter_, State::kAfterBoundary);
      } else {
        return Refuse("the body does not begin with the boundary");
      }
      // The byte in c was the literal's first one, and Expect has just reset the count to 0.
      matched_ = 1;
      return true;
    case State::kLiteral:
      if (c != expected_[matched_]) {
        return Refuse(parts_ == 0 ? "the body does not begin with the boundary"
                                  : "the boundary does not follow the bytes of part " + std::to_string(parts_));
      }
      if (++matched_ == expected_.size()) {
        state_ = next_;
        pair_.clear();
      }
      return true;
    case State::kAfterBoundary:
      // Exactly two bytes decide. With the boundary "abc", a line "--abcd" leaves "d" and a CR
      // here and is refused, as is a blank after the boundary.
      pair_ += c;
      if (pair_.size() < 2) return true;
      if (pair_ == "\r\n") {
        if (parts_ >= asked_.size()) return Refuse("more parts than ranges asked");
        state_ = State::kHeaderLine;
        // Header state starts afresh for each part; a rangeSeen_ left set would make the next
        // part's Content-Range look like a second one.
        line_.clear();
        headerBytes_ = 0;
        headerLines_ = 0;
        rangeSeen_ = false;
        partIndex_.reset();
        return true;
      }
      if (pair_ == "--") {
        if (parts_ == 0) return Refuse("the answer holds no part");
        state_ = State::kEpilogue;
        epilogue_ = 0;
        return true;
      }
      return Refuse("a boundary is followed by neither a line end nor \"--\"");
    case State::kHeaderLine:
      if (++headerBytes_ > kMaxHeaderBytes) return Refuse("a part's headers are too long");
      if (c == '\n') {
        if (line_.empty() || line_.back() != '\r') return Refuse("a part's header line ends without CR");
        line_.pop_back();
        return line_.empty() ? HeadersEnded() : HeaderLineEnded();
      }
      if (!line_.empty() && line_.back() == '\r') return Refuse("a CR inside a part's header line");
      // The CR is stored in line_ too, so a line's own text can reach 1023 characters.
      if (line_.size() >= kMaxHeaderLine) return Refuse("a part's header line is too long");
      line_ += c;
      return true;
    case State::kEpilogue:
      // The index is checked first, so a third byte is refused without being compared.
      if (epilogue_ >= 2 || c != "\r\n"[epilogue_]) return Refuse("bytes follow the closing boundary");
      ++epilogue_;
      return true;
    case State::kData:
    case State::kDone:
    case State::kRefused:
      break;
  }
  return Refuse("bytes follow the closing boundary");
}

bool MultipartRangesReader::HeaderLineEnded() {
  const std::string line = std::move(line_);
  line_.clear();
  if (++headerLines_ > kMaxHeaderLines) return Refuse("a part has too many header lines");
  if (line.front() == ' ' || line.front() == '\t') return Refuse("a part's header is folded");
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return Refuse("a part's header line has no name");
  std::wstring name;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!IsTokenChar(static_cast<unsigned char>(line[i]))) return Refuse("a part's header name is malformed");
    name += static_cast<wchar_t>(line[i]);
  }
  if (AsciiUpper(name) != L"CONTENT-RANGE") return true;  // Content-Type and the like say nothing we use
  if (rangeSeen_) return Refuse("a part has two Content-Range headers");
  rangeSeen_ = true;
  std::wstring value;
  for (std::size_t i = colon + 1; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte >= 0x80 || (byte < 0x20 && byte != '\t')) return Refuse("a part's Content-Range holds other characters");
    value += static_cast<wchar_t>(byte);
  }
  const std::optional<ContentRange> range = ParseContentRange(value);
  if (!range || range->complete != entitySize_) {
    return Refuse("a part's Content-Range is not a range of this file: " + std::string(line, colon + 1));
  }
  // Finds the first asked span that does not begin before the part's; both ends must then agree.
  // With 0-99 and 200-299 asked, 200-299 gives index 1, while 150-299 lands on the same span and
  // is refused.
  const auto found = std::lower_bound(asked_.begin(), asked_.end(), range->first,
                                      [](const ByteSpan& span, std::uint64_t first) { return span.first < first; });
  if (found == asked_.end() || found->first != range->first || found->Last() != range->last) {
    return Refuse("a part's Content-Range is not one of the ranges asked: " + std::string(line, colon + 1));
  }
  const auto index = static_cast<std::size_t>(found - asked_.begin());
  // After a part for index 2, nextIndex_ is 3: index 4 passes and leaves a gap, index 2 does not.
  if (index < nextIndex_) return Refuse("a part repeats a range or comes out of order");
  partIndex_ = index;
  return true;
}

bool MultipartRangesReader::HeadersEnded() {
  if (!rangeSeen_) return Refuse("a part has no Content-Range");
  // partIndex_ is set whenever rangeSeen_ is, as HeaderLineEnded refuses the answer otherwise.
  const std::size_t index = *partIndex_;
  nextIndex_ = index + 1;
  ++parts_;
  dataLeft_ = asked_[index].length;
  // Set before the sink is called, so that a Refuse after it has the last word on state_.
  state_ = State::kData;
  if (!sink_.PartBegins(index)) return Refuse("stopped by the caller");
  return true;
}

bool MultipartRangesReader::Finish() {
  if (state_ == State::kRefused) return false;
  // Either nothing or a whole CRLF may follow the closing boundary; an epilogue_ of 1 is a CR
  // alone.
  if (state_ == State::kEpilogue && epilogue_ != 1) {
    state_ = State::kDone;
    return true;
  }
  if (state_ == State::kDone) return true;
  return Refuse(state_ == State::kData ? "the body ends inside part " + std::to_string(parts_)
                                       : "the body ends before the closing boundary");
}

}  // namespace orv
