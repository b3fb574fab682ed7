// The rules of a resumed HTTP transfer: the request for the rest of an entity
// whose first bytes the client holds, and the check of the server's answer.
// Platform-free.
//
// A held prefix is only joined to the rest when the server proves it is the
// same entity: the request carries If-Range with the validator the earlier
// answer gave, and only a 206 whose Content-Range is exactly the rest
// ("bytes <held>-<size - 1>/<size>") and whose own validator is the same one
// continues it. Everything else means a whole transfer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// The longest validator kept or sent; real ETags and HTTP dates are far shorter.
inline constexpr std::size_t kMaxValidatorLength = 200;

// One "bytes first-last/complete" Content-Range; `complete` is nullopt for "*".
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> complete;
};

// Reads the value of a Content-Range header (surrounding blanks allowed, the
// unit in any case). nullopt for anything malformed: other units, "*" as the
// range, last before first, a last byte at or past a given complete length,
// numbers past kLargestWholeNumber.
std::optional<ContentRange> ParseContentRange(std::wstring_view value);

// True when `range` is exactly the rest of an entity of `size` bytes of which
// the first `held` are held: held-(size-1)/size, with 0 < held < size.
bool IsRestOf(const ContentRange& range, std::uint64_t held, std::uint64_t size);

// The validator of an answer, for If-Range: its ETag when that is a strong
// one (not W/"..."), else its Last-Modified date; empty when neither is
// usable. Either must pass IsUsableValidator.
std::wstring ChooseValidator(std::wstring_view etag, std::wstring_view lastModified);

// True for a text that may go into a request header as a validator: 1 to
// kMaxValidatorLength printable ASCII characters (blanks inside only), so a
// stored value can never add a header line or break the request.
bool IsUsableValidator(std::wstring_view validator);

// True when `validator` is an entity tag ("..." or W/"..."), false for a date.
bool IsEntityTag(std::wstring_view validator);

// True when `range` is exactly bytes first-last of an entity of `size` bytes.
bool IsExactRange(const ContentRange& range, std::uint64_t first, std::uint64_t last, std::uint64_t size);

// The extra request headers that ask for bytes first-last (first <= last),
// guarded by If-Range with `validator` where it is usable (IsUsableValidator)
// and not at all where it is empty: "Range: bytes=<first>-<last>\r\n" and
// perhaps "If-Range: <validator>\r\n".
std::wstring ByteRangeRequestHeaders(std::uint64_t first, std::uint64_t last, std::wstring_view validator);

// The extra request headers that ask for everything from byte `held` on,
// guarded by `validator`: "Range: bytes=<held>-\r\nIf-Range: <validator>\r\n".
// Empty when held is 0 or the validator is not usable: then nothing is asked
// but the whole entity.
std::wstring RestRequestHeaders(std::uint64_t held, std::wstring_view validator);

}  // namespace orv
