// SHA-256 (FIPS 180-4) over bytes given in any number of parts of any size.
// Whole blocks are compressed straight from the caller's bytes; only a block
// split between two parts is gathered in a buffer. Platform-free; one thread
// at a time per object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/sha256_blocks.h"

namespace orv {

inline constexpr std::size_t kSha256DigestSize = 32;

class Sha256Hasher {
 public:
  // With the fastest compression this CPU runs.
  Sha256Hasher();
  // With the given compression (tests and benches compare the two).
  explicit Sha256Hasher(Sha256Blocks blocks);

  void Add(std::string_view bytes);
  // The digest (32 raw bytes) of everything added since construction or the
  // last Finish(); the hasher then starts over, empty.
  std::string Finish();

 private:
  void Reset();

  Sha256Blocks blocks_;
  Sha256State state_;
  std::uint64_t length_ = 0;  // bytes added
  unsigned char buffer_[kSha256BlockSize] = {};
  std::size_t buffered_ = 0;
};

// The digest of `bytes` in one call.
std::string Sha256Digest(std::string_view bytes);

}  // namespace orv
