/*
 * Computes both sums over a whole window, the starting point from which Roll moves on.
 */
#include "base/rolling_checksum.h"

namespace orv {

void RollingChecksum::Reset(std::string_view window) {
  // Both sums are taken modulo 2^16; unsigned arithmetic wraps exactly so.
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::size_t weight = window.size();
  for (const char c : window) {
    const auto byte = static_cast<unsigned char>(c);
    a += byte;
    // The first byte weighs the window's length and the last weighs 1: "ab" gives 2 * 97 + 98 =
    // 292.
    b += static_cast<std::uint32_t>(weight) * byte;
    --weight;
  }
  a_ = static_cast<std::uint16_t>(a);
  b_ = static_cast<std::uint16_t>(b);
  lengthMod_ = static_cast<std::uint16_t>(window.size());
}

std::uint32_t WeakChecksum(std::string_view bytes) { return RollingChecksum(bytes).Value(); }

}  // namespace orv
