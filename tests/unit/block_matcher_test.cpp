#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/block_map.h"
#include "base/block_matcher.h"

namespace orv {
namespace {

constexpr std::uint32_t kBlock = 512;

std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

BlockMap MapOf(const std::string& bytes, std::uint32_t blockSize = kBlock) {
  MemoryByteSource source(bytes);
  return BuildBlockMap(source, blockSize).value();
}

DeltaPlan Plan(const std::string& newFile, const std::string& installed, std::uint32_t blockSize = kBlock) {
  MemoryByteSource source(installed);
  const DeltaPlanning planning = PlanDelta(MapOf(newFile, blockSize), source);
  EXPECT_EQ(planning.outcome, DeltaPlanning::Outcome::kPlanned);
  return planning.plan;
}

// Builds the new file the way the updater does, from the installed copy and
// byte ranges of the new file, checking the plan's shape on the way: pieces
// in order without gaps, none empty, no two fetches side by side, copies
// inside the installed copy.
std::string Rebuild(const DeltaPlan& plan, const std::string& newFile, const std::string& installed) {
  std::string rebuilt;
  std::uint64_t copied = 0;
  std::uint64_t fetched = 0;
  for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
    const DeltaPiece& piece = plan.pieces[i];
    EXPECT_EQ(piece.targetOffset, rebuilt.size());
    EXPECT_GT(piece.length, 0u);
    if (piece.kind == DeltaPiece::Kind::kCopy) {
      EXPECT_LE(piece.sourceOffset + piece.length, installed.size());
      rebuilt += installed.substr(piece.sourceOffset, piece.length);
      copied += piece.length;
    } else {
      if (i > 0) {
        EXPECT_NE(plan.pieces[i - 1].kind, DeltaPiece::Kind::kFetch) << "fetches not joined";
      }
      rebuilt += newFile.substr(piece.targetOffset, piece.length);
      fetched += piece.length;
    }
  }
  EXPECT_EQ(copied, plan.copiedBytes);
  EXPECT_EQ(fetched, plan.fetchedBytes);
  return rebuilt;
}

// Edits of an installed copy; the new file must be rebuilt exactly, fetching
// no more than the blocks around the edits.
TEST(BlockMatcher, EditsCostOnlyTheBlocksAroundThem) {
  std::mt19937 random(11);
  const std::string old = RandomBytes(random, 40 * kBlock + 123);
  const std::string fresh = RandomBytes(random, 5000);
  struct Case {
    const char* what;
    std::string newFile;
    std::uint64_t mostFetched;
  };
  const Case cases[] = {
      {"unchanged", old, 0},
      {"one byte inserted at the start", "x" + old, kBlock},
      {"100 bytes inserted in the middle", old.substr(0, 5000) + fresh.substr(0, 100) + old.substr(5000), 2 * kBlock},
      {"300 bytes deleted", old.substr(0, 10000) + old.substr(10300), 2 * kBlock},
      {"first 7 bytes deleted", old.substr(7), kBlock},
      {"truncated inside a block", old.substr(0, 15000), 0},
      {"truncated to a block boundary", old.substr(0, 20 * kBlock), 0},
      {"extended", old + fresh.substr(0, 3000), 3000 + kBlock},
      {"bytes changed in five places",
       [&] {
         std::string s = old;
         for (const std::size_t at : {100u, 3000u, 7777u, 12000u, 19999u}) s[at] = static_cast<char>(~s[at]);
         return s;
       }(),
       5 * kBlock},
      {"shifted, truncated and extended",
       fresh.substr(0, 333) + old.substr(1000, 12000) + fresh.substr(400, 1500), 333 + 1500 + 3 * kBlock},
      {"halves swapped", old.substr(10000) + old.substr(0, 10000), 2 * kBlock},
      {"nothing in common", fresh, fresh.size()},
      {"smaller than one block, found inside", old.substr(777, 300), 0},
      {"smaller than one block, not found", fresh.substr(0, 300), 300},
      {"empty", std::string(), 0},
  };
  for (const Case& c : cases) {
    const DeltaPlan plan = Plan(c.newFile, old);
    EXPECT_EQ(Rebuild(plan, c.newFile, old), c.newFile) << c.what;
    EXPECT_LE(plan.fetchedBytes, c.mostFetched) << c.what;
    EXPECT_EQ(plan.copiedBytes + plan.fetchedBytes, c.newFile.size()) << c.what;
  }
}

TEST(BlockMatcher, AnUnchangedFileIsOneCopy) {
  std::mt19937 random(12);
  const std::string old = RandomBytes(random, 10 * kBlock + 5);
  const DeltaPlan plan = Plan(old, old);
  ASSERT_EQ(plan.pieces.size(), 1u);
  EXPECT_EQ(plan.pieces[0], (DeltaPiece{DeltaPiece::Kind::kCopy, 0, old.size(), 0}));
}

TEST(BlockMatcher, EmptyInstalledCopyFetchesEverythingInOneRange) {
  std::mt19937 random(13);
  const std::string newFile = RandomBytes(random, 7 * kBlock + 1);
  const DeltaPlan plan = Plan(newFile, "");
  ASSERT_EQ(plan.pieces.size(), 1u);
  EXPECT_EQ(plan.pieces[0], (DeltaPiece{DeltaPiece::Kind::kFetch, 0, newFile.size(), 0}));
}

// A block that occurs thousands of times, in the new file and in the
// installed copy, is found once and copied for every place; planning stays
// quick (no block-by-block comparison of every pair).
TEST(BlockMatcher, ABlockRepeatedManyTimes) {
  std::mt19937 random(14);
  const std::string block = RandomBytes(random, kBlock);
  const std::string other = RandomBytes(random, kBlock);
  std::string newFile;
  for (int i = 0; i < 4000; ++i) newFile += block;
  newFile += other;
  newFile += block.substr(0, 100);
  // The installed copy holds the block once, at an odd offset, then zeros.
  const std::string old = RandomBytes(random, 77) + block + std::string(20000, '\0') + other;
  const DeltaPlan plan = Plan(newFile, old);
  EXPECT_EQ(Rebuild(plan, newFile, old), newFile);
  EXPECT_EQ(plan.fetchedBytes, 0u);  // even the short tail: it is the block's start
  // The installed copy repeating it as well.
  std::string repeated;
  for (int i = 0; i < 4000; ++i) repeated += block;
  const DeltaPlan again = Plan(newFile, repeated + other);
  EXPECT_EQ(Rebuild(again, newFile, repeated + other), newFile);
  EXPECT_EQ(again.fetchedBytes, 0u);
  // Zeros everywhere.
  const std::string zeros(300 * kBlock, '\0');
  const DeltaPlan zero = Plan(zeros, std::string(1000, '\0'));
  EXPECT_EQ(Rebuild(zero, zeros, std::string(1000, '\0')), zeros);
  EXPECT_EQ(zero.fetchedBytes, 0u);
}

TEST(BlockMatcher, ReadFailureAndStop) {
  class FailingSource : public ByteSource {
   public:
    std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
      if (given_ >= 3000) return std::nullopt;
      const std::size_t count = std::min<std::size_t>(size, 1000);
      std::fill(buffer, buffer + count, 'a');
      given_ += count;
      return count;
    }

   private:
    std::size_t given_ = 0;
  };
  std::mt19937 random(15);
  const BlockMap map = MapOf(RandomBytes(random, 10 * kBlock));
  FailingSource failing;
  EXPECT_EQ(PlanDelta(map, failing).outcome, DeltaPlanning::Outcome::kReadFailed);

  const std::string big = RandomBytes(random, 3 << 20);
  MemoryByteSource source(big);
  int asked = 0;
  const DeltaPlanning stopped = PlanDelta(map, source, [&] { return ++asked == 2; });
  EXPECT_EQ(stopped.outcome, DeltaPlanning::Outcome::kStopped);
}

// A larger file with the real block size: scattered small changes and an
// insertion near the start cost about a block each.
TEST(BlockMatcher, ScatteredChangesInALargeFile) {
  std::mt19937 random(16);
  const std::string old = RandomBytes(random, 8 << 20);
  const std::uint32_t blockSize = ChooseBlockSize(old.size());
  std::string newFile = old;
  std::uniform_int_distribution<std::size_t> place(0, old.size() - 100);
  for (int i = 0; i < 50; ++i) {
    const std::size_t at = place(random);
    for (std::size_t j = 0; j < 100; ++j) newFile[at + j] = static_cast<char>(random());
  }
  newFile.insert(1000, RandomBytes(random, 10000));
  const DeltaPlan plan = Plan(newFile, old, blockSize);
  EXPECT_EQ(Rebuild(plan, newFile, old), newFile);
  EXPECT_LE(plan.fetchedBytes, 50 * 2 * blockSize + 10000 + 2 * blockSize);
}

}  // namespace
}  // namespace orv
