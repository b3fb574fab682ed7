/*
 * Reads digits from left to right and gives up at the first character or value that is not
 * allowed. Leading zeros are accepted, so "007" reads as 7.
 */
#include "base/whole_number.h"

namespace orv {
namespace {

template <typename Char>
std::optional<std::uint64_t> Read(std::basic_string_view<Char> text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const Char c : text) {
    if (c < Char('0') || c > Char('9')) return std::nullopt;
    // The value before this step is below 2^50, so ten times it plus 9 stays below 2^54.
    value = value * 10 + static_cast<std::uint64_t>(c - Char('0'));
    // Checked at every digit, so the value never comes near 2^64.
    if (value > kLargestWholeNumber) return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<std::uint64_t> ReadWholeNumber(std::string_view text) { return Read(text); }
std::optional<std::uint64_t> ReadWholeNumber(std::wstring_view text) { return Read(text); }

}  // namespace orv
