/*
 * Builds the request headers for part of a file and reads the Content-Range value that comes back.
 * The range tests then tell whether the reply covers the bytes that were asked for. Validators are
 * checked before they are put into a header line.
 */
#include "base/byte_range.h"

#include "base/text_rules.h"
#include "base/whole_number.h"

namespace orv {
namespace {

bool IsPrintable(wchar_t c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

std::optional<ContentRange> ParseContentRange(std::wstring_view value) {
  const std::wstring text = Trim(value);
  // "bytes" SP first "-" last "/" ( complete / "*" )
  constexpr std::wstring_view kUnit = L"bytes ";
  if (text.size() <= kUnit.size() || AsciiUpper(std::wstring_view(text).substr(0, kUnit.size())) != L"BYTES ") {
    return std::nullopt;
  }
  const std::wstring_view rest = std::wstring_view(text).substr(kUnit.size());
  const std::size_t dash = rest.find(L'-');
  const std::size_t slash = rest.find(L'/');
  if (dash == std::wstring_view::npos || slash == std::wstring_view::npos || dash > slash) return std::nullopt;
  const std::optional<std::uint64_t> first = ReadWholeNumber(rest.substr(0, dash));
  const std::optional<std::uint64_t> last = ReadWholeNumber(rest.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  const std::wstring_view complete = rest.substr(slash + 1);
  if (complete != L"*") {
    range.complete = ReadWholeNumber(complete);
    // Offsets count from 0, so a last byte of 199 needs a complete size of at least 200.
    if (!range.complete || *range.complete <= *last) return std::nullopt;
  }
  return range;
}

// The limits on `held` also rule out size 0, where size - 1 would wrap. A range whose complete
// size is unknown does not match.
bool IsRestOf(const ContentRange& range, std::uint64_t held, std::uint64_t size) {
  return held > 0 && held < size && range.first == held && range.last == size - 1 && range.complete == size;
}

bool IsExactRange(const ContentRange& range, std::uint64_t first, std::uint64_t last, std::uint64_t size) {
  return range.first == first && range.last == last && range.complete == size;
}

// Both ends are included: 0 to 1023 asks for 1024 bytes. An unusable validator drops just the
// If-Range line; the range is still requested.
std::wstring ByteRangeRequestHeaders(std::uint64_t first, std::uint64_t last, std::wstring_view validator) {
  std::wstring headers = L"Range: bytes=" + std::to_wstring(first) + L"-" + std::to_wstring(last) + L"\r\n";
  if (IsUsableValidator(validator)) headers += L"If-Range: " + std::wstring(validator) + L"\r\n";
  return headers;
}

bool IsUsableValidator(std::wstring_view validator) {
  // The empty test must come before front() and back(), which need at least one character.
  if (validator.empty() || validator.size() > kMaxValidatorLength) return false;
  if (validator.front() == L' ' || validator.back() == L' ') return false;
  for (const wchar_t c : validator) {
    // Refusing control characters keeps a line break in the validator from starting another header
    // line.
    if (!IsPrintable(c)) return false;
  }
  return true;
}

bool IsEntityTag(std::wstring_view validator) {
  return validator.starts_with(L"\"") || validator.starts_with(L"W/\"");
}

std::wstring ChooseValidator(std::wstring_view etag, std::wstring_view lastModified) {
  const std::wstring tag = Trim(etag);
  // A strong tag is a quoted string; a weak one may not guard a range (RFC 9110, 13.1.5).
  if (tag.size() >= 2 && tag.front() == L'"' && tag.back() == L'"' && IsUsableValidator(tag)) return tag;
  const std::wstring date = Trim(lastModified);
  // A value shaped like an entity tag is not taken as a date, so a weak tag cannot come in this
  // way.
  if (IsUsableValidator(date) && !IsEntityTag(date)) return date;
  return std::wstring();
}

std::wstring RestRequestHeaders(std::uint64_t held, std::wstring_view validator) {
  // Without a validator no range is asked for, since the rest of a changed file could otherwise be
  // joined to the old beginning.
  if (held == 0 || !IsUsableValidator(validator)) return std::wstring();
  return L"Range: bytes=" + std::to_wstring(held) + L"-\r\nIf-Range: " + std::wstring(validator) + L"\r\n";
}

}  // namespace orv
