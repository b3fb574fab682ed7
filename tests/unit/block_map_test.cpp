/*
 * Tests block maps: building them from bytes, choosing a block size, and writing and reading the
 * stored form. MapOf builds the maps from RandomBytes, whose generators have fixed seeds, so each
 * run sees the same data. The refusal test starts from one good stored map and spoils a copy for
 * each case, mostly by writing a header field with PutNumber.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "base/block_map.h"
#include "base/rolling_checksum.h"

namespace orv {
namespace {

std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Uses EXPECT_TRUE because the ASSERT macros need a function that returns void. After a failure
// the caller gets an empty map and goes on.
BlockMap MapOf(const std::string& bytes, std::uint32_t blockSize) {
  MemoryByteSource source(bytes);
  std::optional<BlockMap> map = BuildBlockMap(source, blockSize);
  EXPECT_TRUE(map);
  return map.value_or(BlockMap{});
}

// Overwrites count bytes in place, lowest first; the string must already reach that far. The value
// 1000 in 4 bytes becomes E8 03 00 00.
void PutNumber(std::string& bytes, std::size_t at, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

TEST(BlockMap, BlocksOfEveryFileSize) {
  std::mt19937 random(3);
  const std::uint32_t block = 512;
  // Sizes on both sides of a block boundary, and none at all. The expected count rounds up: 513
  // bytes give 1024 / 512 = 2 blocks, 0 bytes give 511 / 512 = 0.
  for (const std::size_t size : {0u, 1u, 511u, 512u, 513u, 1536u, 5000u}) {
    const std::string bytes = RandomBytes(random, size);
    const BlockMap map = MapOf(bytes, block);
    EXPECT_EQ(map.fileSize, size);
    ASSERT_EQ(map.blocks.size(), (size + block - 1) / block) << size;
    for (std::size_t i = 0; i < map.blocks.size(); ++i) {
      const std::string_view content = std::string_view(bytes).substr(i * block, map.BlockLength(i));
      EXPECT_EQ(map.blocks[i].weak, WeakChecksum(content)) << size << " block " << i;
      EXPECT_EQ(map.blocks[i].strong, BlockStrongDigest(content)) << size << " block " << i;
    }
    // A whole number of blocks has no short last one, and for size 0 the index size() - 1 would
    // wrap. For 5000 bytes the tenth block holds the remaining 392.
    if (size % block != 0) {
      EXPECT_EQ(map.BlockLength(map.blocks.size() - 1), size % block);
    }
  }
}

TEST(BlockMap, RefusesBlockSizesOutOfBounds) {
  MemoryByteSource source("abc");
  // 256 is a power of two but too small; 1000 is large enough but no power of two.
  EXPECT_FALSE(BuildBlockMap(source, 256));
  EXPECT_FALSE(BuildBlockMap(source, 1000));
  EXPECT_FALSE(BuildBlockMap(source, kMaxBlockSize * 2));
}

// The block size doubles as long as the file would need more than 131,072 blocks. At 256 MiB, 2^28
// / 2^11 is exactly 2^17; one byte more needs another block and moves the size to 4096. For 1 GiB,
// 2^30 / 2^17 gives 8192.
TEST(BlockMap, ChosenBlockSizes) {
  EXPECT_EQ(ChooseBlockSize(0), 2048u);
  EXPECT_EQ(ChooseBlockSize(1 << 20), 2048u);
  EXPECT_EQ(ChooseBlockSize(256ull << 20), 2048u);        // exactly 131,072 blocks
  EXPECT_EQ(ChooseBlockSize((256ull << 20) + 1), 4096u);
  EXPECT_EQ(ChooseBlockSize(1ull << 30), 8192u);
  EXPECT_EQ(ChooseBlockSize(1ull << 50), kMaxBlockSize);  // past 131,072 blocks only here
}

TEST(BlockMap, StoredFormReadsBack) {
  std::mt19937 random(5);
  const BlockMap map = MapOf(RandomBytes(random, 3000), 1024);
  const std::string stored = WriteBlockMap(map);
  // 3000 bytes in blocks of 1024 make three entries, the last for 952 bytes.
  ASSERT_EQ(stored.size(), kBlockMapHeaderSize + 3 * kBlockMapEntrySize);
  EXPECT_EQ(stored.substr(0, 8), "ORV-BMAP");
  const BlockMapReading reading = ReadBlockMap(stored);
  ASSERT_TRUE(reading.map) << reading.refusal;
  EXPECT_EQ(reading.map->fileSize, 3000u);
  EXPECT_EQ(reading.map->blockSize, 1024u);
  EXPECT_EQ(reading.map->blocks, map.blocks);
  // A map of an empty file is a header alone.
  EXPECT_TRUE(ReadBlockMap(WriteBlockMap(MapOf("", 4096))).map);
}

TEST(BlockMap, InconsistentMapsAreRefused) {
  std::mt19937 random(6);
  const std::string good = WriteBlockMap(MapOf(RandomBytes(random, 3000), 1024));
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  };
  // The offsets follow the stored header: version at 8, digest length at 10, block size at 12,
  // file size at 16, block count at 24. Three blocks of 1024 fit file sizes from 2049 to 3072, so
  // 2048 and 3073 are the nearest wrong ones. The huge count would wrap if multiplied by an entry
  // size in 64 bits.
  const Case cases[] = {
      {"empty", [](std::string& m) { m.clear(); }},
      {"header only", [](std::string& m) { m.resize(kBlockMapHeaderSize); }},
      {"one byte short", [](std::string& m) { m.pop_back(); }},
      {"one byte more", [](std::string& m) { m += '\0'; }},
      {"another magic", [](std::string& m) { m[0] = 'X'; }},
      {"version 2", [](std::string& m) { PutNumber(m, 8, 2, 2); }},
      {"version 0", [](std::string& m) { PutNumber(m, 8, 0, 2); }},
      {"16-byte digests", [](std::string& m) { PutNumber(m, 10, 16, 2); }},
      {"block size not a power of two", [](std::string& m) { PutNumber(m, 12, 1000, 4); }},
      {"block size too small", [](std::string& m) { PutNumber(m, 12, 256, 4); }},
      {"block size 0", [](std::string& m) { PutNumber(m, 12, 0, 4); }},
      {"block count one short of the size", [](std::string& m) { PutNumber(m, 24, 2, 8); }},
      {"file size past the blocks", [](std::string& m) { PutNumber(m, 16, 3073, 8); }},
      {"file size too small for the blocks", [](std::string& m) { PutNumber(m, 16, 2048, 8); }},
      {"file size past 2^50", [](std::string& m) { PutNumber(m, 16, (1ull << 50) + 1, 8); }},
      {"huge block count", [](std::string& m) { PutNumber(m, 24, ~0ull, 8); }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one fault at a time is tested.
    std::string spoilt = good;
    c.spoil(spoilt);
    const BlockMapReading reading = ReadBlockMap(spoilt);
    EXPECT_FALSE(reading.map) << c.what;
    EXPECT_TRUE(reading.refusal.starts_with(L"map refused: ")) << c.what;
  }
}

}  // namespace
}  // namespace orv
