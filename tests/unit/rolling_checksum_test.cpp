#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/rolling_checksum.h"

namespace orv {
namespace {

std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

TEST(RollingChecksum, KnownValue) {
  // a = 97 + 98 + 99, b = 3*97 + 2*98 + 1*99
  EXPECT_EQ(WeakChecksum("abc"), 294u | (586u << 16));
  EXPECT_EQ(WeakChecksum(""), 0u);
  // Both sums wrap at 2^16.
  EXPECT_EQ(WeakChecksum(std::string(300, '\xFF')), ((300u * 255) & 0xFFFF) | (((300u * 301 / 2 * 255) & 0xFFFF) << 16));
}

// Rolling the window along a file gives at every offset the sum computed
// afresh, for window lengths around the points where the sums wrap.
TEST(RollingChecksum, RollEqualsRecompute) {
  std::mt19937 random(7);
  for (const std::size_t window : {1u, 2u, 3u, 255u, 256u, 257u, 4096u, 65535u, 65536u, 65537u, 70000u}) {
    const std::string data = RandomBytes(random, window + 3000);
    RollingChecksum rolling(std::string_view(data).substr(0, window));
    for (std::size_t offset = 0;; ++offset) {
      ASSERT_EQ(rolling.Value(), WeakChecksum(std::string_view(data).substr(offset, window)))
          << "window " << window << " offset " << offset;
      if (offset + window >= data.size()) break;
      rolling.Roll(static_cast<unsigned char>(data[offset]), static_cast<unsigned char>(data[offset + window]));
    }
  }
}

TEST(RollingChecksum, ResetTakesTheNewLength) {
  RollingChecksum rolling("a longer first window");
  rolling.Reset("xyz");
  rolling.Roll('x', 'w');
  EXPECT_EQ(rolling.Value(), WeakChecksum("yzw"));
}

}  // namespace
}  // namespace orv
