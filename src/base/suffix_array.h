// The suffix array of a byte string: the start of every suffix, in the order
// of the suffixes (a suffix that is a prefix of another sorts first). Built by
// induced sorting (SA-IS) in time linear in the length. Besides the array it
// returns, it needs a bit per byte and, below the first level, a bucket table
// of at most half the array's entries. Platform-free.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orv {

// The largest input SuffixArray accepts: its entries are 32-bit.
inline constexpr std::uint64_t kSuffixArrayMaxBytes = 0x7FFFFFF0u;

// One entry per byte of `text`, which must be at most kSuffixArrayMaxBytes
// long. Throws std::bad_alloc when memory runs out, std::length_error when the
// text is too long.
std::vector<std::int32_t> SuffixArray(std::span<const std::uint8_t> text);

}  // namespace orv
