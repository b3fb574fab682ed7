/*
 * Cuts a file into blocks with their checksums, and writes and reads the stored form of that map.
 * WriteBlockMap and ReadBlockMap must agree on field order, widths and offsets, so a layout change
 * has to be made in both. The reader checks the header before it allocates the entries.
 */
#include "base/block_map.h"

#include <algorithm>
#include <cstring>

#include "base/rolling_checksum.h"
#include "base/sha256.h"
#include "base/whole_number.h"

namespace orv {
namespace {

constexpr char kMagic[8] = {'O', 'R', 'V', '-', 'B', 'M', 'A', 'P'};
constexpr std::uint16_t kFormatVersion = 1;
constexpr std::uint64_t kTargetBlocks = 131072;
constexpr std::uint32_t kSmallestChosenBlock = 2048;

// Clearing the lowest set bit leaves zero when there was just one: 2048 & 2047 is 0, but 3072 &
// 3071 is 2048.
bool IsPowerOfTwo(std::uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

bool IsBlockSize(std::uint64_t value) {
  return IsPowerOfTwo(value) && value >= kMinBlockSize && value <= kMaxBlockSize;
}

// Rounds up by the remainder, since adding blockSize - 1 first could overflow for a huge size.
// 4097 bytes in blocks of 2048 give 2 + 1 = 3.
std::uint64_t BlocksFor(std::uint64_t fileSize, std::uint32_t blockSize) {
  return fileSize / blockSize + (fileSize % blockSize != 0 ? 1 : 0);
}

void PutNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Does not check bounds: the caller makes sure that `count` bytes exist from `at` on.
std::uint64_t GetNumber(std::string_view bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

BlockMapReading Refused(std::wstring why) { return {std::nullopt, L"map refused: " + std::move(why)}; }

}  // namespace

// Doubles the size until the block count fits the target. For 1 GiB, 2048 gives 524,288 blocks,
// 4096 gives 262,144 and 8192 gives 131,072, so 8192 is chosen. At kMaxBlockSize it stops even if
// the count is still higher.
std::uint32_t ChooseBlockSize(std::uint64_t fileSize) {
  std::uint64_t size = kSmallestChosenBlock;
  while (size < kMaxBlockSize && BlocksFor(fileSize, static_cast<std::uint32_t>(size)) > kTargetBlocks) size *= 2;
  return static_cast<std::uint32_t>(size);
}

BlockDigest BlockStrongDigest(std::string_view block) {
  const std::string digest = Sha256Digest(block);
  BlockDigest strong;
  std::memcpy(strong.data(), digest.data(), strong.size());
  return strong;
}

std::optional<BlockMap> BuildBlockMap(ByteSource& source, std::uint32_t blockSize) {
  if (!IsBlockSize(blockSize)) return std::nullopt;
  BlockMap map;
  map.blockSize = blockSize;
  std::string block(blockSize, '\0');
  for (;;) {
    // A block is whole unless the file ends inside it.
    std::size_t filled = 0;
    // Read may return less than was asked. Without this loop a short read would end a block early
    // and shift the blocks after it.
    while (filled < blockSize) {
      const std::optional<std::size_t> got = source.Read(block.data() + filled, blockSize - filled);
      if (!got) return std::nullopt;
      if (*got == 0) break;
      filled += *got;
    }
    // A file whose size is a multiple of the block size ends here, without an empty last block; an
    // empty file gives a map with no blocks.
    if (filled == 0) break;
    // Tested before the block is added, so a finished map stays within the limits ReadBlockMap
    // enforces.
    if (map.blocks.size() >= kMaxMapBlocks || map.fileSize + filled > kLargestWholeNumber) return std::nullopt;
    const std::string_view bytes(block.data(), filled);
    map.blocks.push_back({WeakChecksum(bytes), BlockStrongDigest(bytes)});
    map.fileSize += filled;
    if (filled < blockSize) break;
  }
  return map;
}

std::string WriteBlockMap(const BlockMap& map) {
  std::string out;
  out.reserve(kBlockMapHeaderSize + map.blocks.size() * kBlockMapEntrySize);
  out.append(kMagic, sizeof kMagic);
  PutNumber(out, kFormatVersion, 2);
  PutNumber(out, kBlockDigestSize, 2);
  PutNumber(out, map.blockSize, 4);
  PutNumber(out, map.fileSize, 8);
  PutNumber(out, map.blocks.size(), 8);
  for (const BlockEntry& block : map.blocks) {
    PutNumber(out, block.weak, 4);
    out.append(reinterpret_cast<const char*>(block.strong.data()), block.strong.size());
  }
  return out;
}

BlockMapReading ReadBlockMap(std::string_view bytes) {
  // Must come first: the reads of header fields below rely on these 32 bytes.
  if (bytes.size() < kBlockMapHeaderSize) return Refused(L"shorter than its header");
  if (bytes.substr(0, sizeof kMagic) != std::string_view(kMagic, sizeof kMagic)) return Refused(L"not a block map");
  if (GetNumber(bytes, 8, 2) != kFormatVersion) return Refused(L"format version " + std::to_wstring(GetNumber(bytes, 8, 2)));
  if (GetNumber(bytes, 10, 2) != kBlockDigestSize) return Refused(L"a block digest length other than 8");
  const std::uint64_t blockSize = GetNumber(bytes, 12, 4);
  const std::uint64_t fileSize = GetNumber(bytes, 16, 8);
  const std::uint64_t count = GetNumber(bytes, 24, 8);
  // Must precede BlocksFor, which divides by the block size; it also ensures that the value fits
  // the 32-bit casts.
  if (!IsBlockSize(blockSize)) return Refused(L"block size " + std::to_wstring(blockSize));
  if (fileSize > kLargestWholeNumber) return Refused(L"a file size past 2^50");
  if (count != BlocksFor(fileSize, static_cast<std::uint32_t>(blockSize))) {
    return Refused(std::to_wstring(count) + L" blocks for " + std::to_wstring(fileSize) + L" bytes");
  }
  // With the count bounded, the multiplication below cannot overflow.
  if (count > kMaxMapBlocks) return Refused(L"more blocks than a map may hold");
  // The length must match exactly: 3 blocks need 32 + 3 * 12 = 68 bytes, and a 69th is refused.
  if (bytes.size() != kBlockMapHeaderSize + count * kBlockMapEntrySize) {
    return Refused(std::to_wstring(bytes.size()) + L" bytes for " + std::to_wstring(count) + L" blocks");
  }
  BlockMapReading reading{BlockMap{}, {}};
  BlockMap& map = *reading.map;
  map.fileSize = fileSize;
  map.blockSize = static_cast<std::uint32_t>(blockSize);
  // Allocates only once the input is known to hold this many entries.
  map.blocks.resize(static_cast<std::size_t>(count));
  std::size_t at = kBlockMapHeaderSize;
  for (BlockEntry& block : map.blocks) {
    block.weak = static_cast<std::uint32_t>(GetNumber(bytes, at, 4));
    std::memcpy(block.strong.data(), bytes.data() + at + 4, kBlockDigestSize);
    at += kBlockMapEntrySize;
  }
  return reading;
}

}  // namespace orv
