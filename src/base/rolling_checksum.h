// The weak checksum of a block that can be moved along a file one byte at a
// time in constant time (the two running sums of rsync's checksum): a window's
// sum is known from the previous window's sum, the byte that leaves and the
// byte that enters. Cheap to compute and to compare, so it finds candidate
// matches; a strong digest confirms them. Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orv {

class RollingChecksum {
 public:
  RollingChecksum() = default;
  // The sum of `window`, whose length is the window's from then on.
  explicit RollingChecksum(std::string_view window) { Reset(window); }

  void Reset(std::string_view window);
  // Moves the window one byte on: `leaving` was its first byte, `entering`
  // becomes its last. The length stays.
  void Roll(unsigned char leaving, unsigned char entering) {
    a_ = static_cast<std::uint16_t>(a_ - leaving + entering);
    b_ = static_cast<std::uint16_t>(b_ - lengthMod_ * leaving + a_);
  }
  std::uint32_t Value() const { return std::uint32_t{a_} | (std::uint32_t{b_} << 16); }

 private:
  std::uint16_t a_ = 0;  // the sum of the bytes
  std::uint16_t b_ = 0;  // the sum of each byte times its distance from the window's end
  std::uint16_t lengthMod_ = 0;  // the window's length modulo 2^16
};

// The checksum of `bytes` in one call.
std::uint32_t WeakChecksum(std::string_view bytes);

}  // namespace orv
