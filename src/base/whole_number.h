// The one reader of the whole numbers that releases and transfers carry: a
// release's sequence, a file's size, an answer's Content-Length. Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orv {

// The largest whole number any reader accepts: 2^50 - 1 (a file of a petabyte
// less one byte). Far below 2^63, so that sums and differences of two of them,
// plus one, never overflow a signed 64-bit integer.
inline constexpr std::uint64_t kLargestWholeNumber = (std::uint64_t{1} << 50) - 1;

// Decimal digits only (no sign, no blanks: callers trim first), at least one,
// the value at most kLargestWholeNumber; nullopt for anything else.
std::optional<std::uint64_t> ReadWholeNumber(std::string_view text);
std::optional<std::uint64_t> ReadWholeNumber(std::wstring_view text);

}  // namespace orv
