// A file's block map: the file cut into blocks of one fixed size (the last
// one may be shorter), and for each block its weak rolling checksum and a
// strong digest. Whoever holds another version of the file can find in it,
// at any offset, the blocks the file is made of. Platform-free.
//
// Stored form, version 1, all numbers little-endian:
//   8 bytes   "ORV-BMAP"
//   u16       format version, 1
//   u16       strong digest length, 8
//   u32       block size: a power of two from kMinBlockSize to kMaxBlockSize
//   u64       the file's size, at most kLargestWholeNumber
//   u64       the number of blocks: the file's size divided by the block
//             size, rounded up
//   then for every block in file order:
//   u32       its weak checksum (RollingChecksum over the block's bytes)
//   8 bytes   the first 8 bytes of its SHA-256
// Eight bytes confirm a weak checksum's match beyond any chance collision;
// what they cannot rule out, a block made to collide, the whole file's signed
// SHA-256 still refuses, so a shorter map moves fewer bytes at no risk.
// and nothing after. A reader refuses anything else: a map is believed whole
// or not at all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.h"

namespace orv {

inline constexpr std::size_t kBlockDigestSize = 8;
inline constexpr std::uint32_t kMinBlockSize = 512;
inline constexpr std::uint32_t kMaxBlockSize = 64u << 20;
// The most blocks a map may describe (bounds what a reader allocates).
inline constexpr std::uint64_t kMaxMapBlocks = std::uint64_t{1} << 22;
inline constexpr std::size_t kBlockMapHeaderSize = 32;
inline constexpr std::size_t kBlockMapEntrySize = 4 + kBlockDigestSize;

using BlockDigest = std::array<unsigned char, kBlockDigestSize>;

struct BlockEntry {
  std::uint32_t weak = 0;
  BlockDigest strong = {};
  bool operator==(const BlockEntry&) const = default;
};

struct BlockMap {
  std::uint64_t fileSize = 0;
  std::uint32_t blockSize = 0;
  std::vector<BlockEntry> blocks;

  std::uint64_t BlockOffset(std::size_t index) const { return std::uint64_t{blockSize} * index; }
  // The last block holds what is left of the file.
  std::uint32_t BlockLength(std::size_t index) const {
    const std::uint64_t left = fileSize - BlockOffset(index);
    return left < blockSize ? static_cast<std::uint32_t>(left) : blockSize;
  }
};

// The block size a map of a file of `fileSize` bytes uses: at least 2 KiB,
// larger where the file would otherwise need more than 131,072 blocks, so that
// a map stays near 0.6% of its file or less (1.5 MiB at most) and a small
// change costs little more than itself.
std::uint32_t ChooseBlockSize(std::uint64_t fileSize);

// The strong digest of one block.
BlockDigest BlockStrongDigest(std::string_view block);

// Reads `source` to its end and maps it in blocks of `blockSize` (a power of
// two within the limits). nullopt when reading fails or the file is larger
// than a map may describe.
std::optional<BlockMap> BuildBlockMap(ByteSource& source, std::uint32_t blockSize);

// The stored form of `map`.
std::string WriteBlockMap(const BlockMap& map);

struct BlockMapReading {
  std::optional<BlockMap> map;
  std::wstring refusal;  // why there is none, for the diagnostic log
};

// Reads the stored form strictly (see above).
BlockMapReading ReadBlockMap(std::string_view bytes);

}  // namespace orv
