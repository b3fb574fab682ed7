/*
 * Feeds a message of any length to a block compression function and produces the digest. Add
 * gathers bytes only while a block is incomplete, and Finish pads the remainder, writes out the
 * state and resets the hasher for the next message. Between calls the buffer holds fewer than 64
 * bytes.
 */
#include "base/sha256.h"

#include <algorithm>
#include <cstring>

#include "base/cpu_features.h"
#include "base/sha256_constants.h"

namespace orv {

Sha256Blocks FastestSha256Blocks() {
  static const Sha256Blocks chosen = UseSha256Instructions() ? &Sha256BlocksShaNi : &Sha256BlocksPortable;
  return chosen;
}

Sha256Hasher::Sha256Hasher() : Sha256Hasher(FastestSha256Blocks()) {}

Sha256Hasher::Sha256Hasher(Sha256Blocks blocks) : blocks_(blocks), state_(kSha256InitialState) {}

void Sha256Hasher::Reset() {
  state_ = kSha256InitialState;
  length_ = 0;
  buffered_ = 0;
}

void Sha256Hasher::Add(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  length_ += size;
  if (buffered_ > 0) {
    // A block begun earlier must be filled first, as blocks have to be compressed in message
    // order.
    const std::size_t taken = std::min(size, kSha256BlockSize - buffered_);
    std::memcpy(buffer_ + buffered_, data, taken);
    buffered_ += taken;
    data += taken;
    size -= taken;
    // Still incomplete, so all input has been taken into the buffer.
    if (buffered_ < kSha256BlockSize) return;
    blocks_(state_, buffer_, 1);
    buffered_ = 0;
  }
  const std::size_t whole = size / kSha256BlockSize;
  if (whole > 0) {
    blocks_(state_, data, whole);
    data += whole * kSha256BlockSize;
    size -= whole * kSha256BlockSize;
  }
  if (size > 0) {
    std::memcpy(buffer_, data, size);
    buffered_ = size;
  }
}

std::string Sha256Hasher::Finish() {
  // Padding (5.1.1): one 1 bit, zeros up to 56 bytes into a block, then the
  // message length in bits as a 64-bit big-endian number.
  const std::uint64_t bits = length_ * 8;
  // There is room for this byte, because a full buffer is compressed as soon as it fills.
  buffer_[buffered_++] = 0x80;
  // The length needs the last 8 bytes. A 55-byte message makes 56 here and fits in one block; a
  // 56-byte one makes 57 and needs another.
  if (buffered_ > kSha256BlockSize - 8) {
    std::fill(buffer_ + buffered_, buffer_ + kSha256BlockSize, 0);
    blocks_(state_, buffer_, 1);
    buffered_ = 0;
  }
  std::fill(buffer_ + buffered_, buffer_ + kSha256BlockSize - 8, 0);
  for (int i = 0; i < 8; ++i) buffer_[kSha256BlockSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  blocks_(state_, buffer_, 1);

  std::string digest(kSha256DigestSize, '\0');
  for (std::size_t i = 0; i < state_.size(); ++i) {
    // Each state word is written highest byte first, whatever the machine's byte order.
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<char>(state_[i] >> (24 - 8 * j));
  }
  Reset();
  return digest;
}

std::string Sha256Digest(std::string_view bytes) {
  Sha256Hasher hasher;
  hasher.Add(bytes);
  return hasher.Finish();
}

}  // namespace orv
