/*
 * Checks a pipeline that takes filled blocks from one thread and hands their bytes in order to a
 * callback, on a second thread once a stream is longer than one block. A filler takes a block,
 * fills it and gives it back, and passes the last one to Finish, which returns whether the whole
 * stream was accepted. The blocks go round in a fixed number, so a filler that gets ahead has to
 * wait. After Finish or Abandon the same pipeline takes a new stream.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/cpu_features.h"
#include "base/sha256_pipeline.h"

namespace orv {
namespace {

using Mode = DigestPipeline::Mode;

// Tiny blocks and few of them put every boundary within a short stream.
constexpr std::size_t kBlock = 64;
constexpr std::size_t kBlocks = 3;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // Since 131 * 256 is a multiple of 256, the first term alone would repeat every four blocks, and
  // swapped blocks could go unseen. The second term breaks this: byte 0 is 0, byte 256 is 1.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

// Feeds `bytes` as a filler would: full blocks given, the rest as the last.
bool FeedInBlocks(DigestPipeline& pipeline, const std::string& bytes) {
  std::size_t offset = 0;
  std::vector<char> block = pipeline.TakeBlock();
  // The comparison is strict, so a full last block goes to Finish and not to Give. A stream of 64
  // bytes is then a single block, and 128 bytes make one Give and one Finish.
  while (bytes.size() - offset > pipeline.BlockSize()) {
    block.assign(bytes.begin() + offset, bytes.begin() + offset + pipeline.BlockSize());
    offset += pipeline.BlockSize();
    pipeline.Give(std::move(block));
    block = pipeline.TakeBlock();
  }
  block.assign(bytes.begin() + offset, bytes.end());
  return pipeline.Finish(std::move(block));
}

TEST(DigestPipeline, HandsOnEveryByteInOrderAtEveryBlockBoundary) {
  for (Mode mode : {Mode::kThreaded, Mode::kInline}) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock,
                             kBlocks * kBlock - 1, kBlocks * kBlock, kBlocks * kBlock + 1, 40 * kBlock + 7}) {
      // The callback fills these without a lock, possibly on another thread, so they are read only
      // after Finish has returned.
      std::string seen;
      std::set<const char*> buffers;
      std::set<std::thread::id> threads;
      DigestPipeline pipeline(
          [&](std::string_view bytes) {
            seen.append(bytes);
            buffers.insert(bytes.data());
            threads.insert(std::this_thread::get_id());
            return true;
          },
          kBlock, kBlocks, mode);
      const std::string bytes = Pattern(size);
      ASSERT_TRUE(FeedInBlocks(pipeline, bytes)) << size;
      EXPECT_EQ(seen, bytes) << size << " bytes, " << (mode == Mode::kThreaded ? "threaded" : "inline");
      // Blocks go round rather than being made anew: memory stays flat.
      EXPECT_LE(buffers.size(), kBlocks) << size;
      // A stream of one block is digested where it is given, a longer one on
      // a thread of its own (unless inline).
      const bool threaded = mode == Mode::kThreaded && size > kBlock;
      // This holds for a size of 0 as well: an empty stream still reaches the callback once.
      EXPECT_EQ(threads.size(), 1u) << size;
      EXPECT_EQ(threads.count(std::this_thread::get_id()), threaded ? 0u : 1u) << size;
    }
  }
}

TEST(DigestPipeline, DigestsBesideTheFillerAndHoldsItBackOnlyWhenEveryBlockIsQueued) {
  std::atomic<bool> release{false};
  std::atomic<int> consumed{0};
  std::thread::id consumer;
  DigestPipeline pipeline(
      [&](std::string_view) {
        consumer = std::this_thread::get_id();
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++consumed;
        return true;
      },
      kBlock, kBlocks);
  // The consumer is stuck on the first block; the filler goes on while there are blocks.
  for (std::size_t i = 0; i < kBlocks; ++i) {
    // The callback holds on to the first block while the other two wait in the queue, so after
    // three rounds no block is free.
    std::vector<char> block = pipeline.TakeBlock();
    block.resize(kBlock, 'x');
    pipeline.Give(std::move(block));
  }
  EXPECT_TRUE(pipeline.Threaded());
  std::atomic<bool> took{false};
  std::thread filler([&] {
    pipeline.TakeBlock();
    took = true;
  });
  // Gives the filler time to get through if it were not held back. A slow start of that thread
  // could hide a fault but not cause a failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(took.load()) << "every block is queued: the filler waits";
  // The callback must be let go before the join, or the filler would wait for a block that does
  // not come free.
  release = true;
  filler.join();
  EXPECT_TRUE(took.load());
  EXPECT_TRUE(pipeline.Finish({}));
  // The empty block given to Finish counts too: 3 + 1 = 4 calls.
  EXPECT_EQ(consumed.load(), static_cast<int>(kBlocks) + 1);
  EXPECT_NE(consumer, std::this_thread::get_id());
  EXPECT_FALSE(pipeline.Threaded()) << "the thread ends with the stream";
}

TEST(DigestPipeline, ARefusedBlockFailsTheStreamAndTheNextStreamStartsClean) {
  for (Mode mode : {Mode::kThreaded, Mode::kInline}) {
    int calls = 0;
    bool refuse = true;
    DigestPipeline pipeline(
        [&](std::string_view) {
          ++calls;
          return !refuse;
        },
        kBlock, kBlocks, mode);
    // Ten blocks are nine calls of Give and one Finish. Feeding goes on after the refusal, which
    // shows only in what Finish returns.
    EXPECT_FALSE(FeedInBlocks(pipeline, Pattern(10 * kBlock)));
    EXPECT_EQ(calls, 1) << "nothing is digested after a refusal";
    // Changed between two streams, when no consumer is running that could read it.
    refuse = false;
    EXPECT_TRUE(FeedInBlocks(pipeline, Pattern(5 * kBlock)));
  }
}

TEST(DigestPipeline, AbandonDropsTheQueueAndEndsTheThread) {
  std::atomic<int> calls{0};
  DigestPipeline pipeline(
      [&](std::string_view) {
        ++calls;
        return true;
      },
      kBlock, kBlocks);
  std::vector<char> block = pipeline.TakeBlock();
  block.resize(kBlock);
  pipeline.Give(std::move(block));
  pipeline.Abandon();
  EXPECT_FALSE(pipeline.Threaded());
  // Whether the callback reached the block before Abandon dropped it depends on timing, so both 0
  // and 1 are right.
  EXPECT_LE(calls.load(), 1);
  // And it serves a new stream afterwards.
  calls = 0;
  EXPECT_TRUE(FeedInBlocks(pipeline, Pattern(4 * kBlock + 1)));
  // 4 * 64 + 1 bytes make four full blocks and a last one of a single byte.
  EXPECT_EQ(calls.load(), 5);
}

TEST(Sha256Extensions, TheVariableSwitchesThemOff) {
  struct Case {
    bool cpu;
    const char* variable;
    bool want;
  };
  // The variable can only switch the instructions off: unset, empty and "0" leave them on, and the
  // other values tried turn them off. No value brings them back on a CPU that lacks them.
  const Case cases[] = {{true, nullptr, true},  {true, "", true},     {true, "0", true},
                        {true, "1", false},     {true, "yes", false}, {false, nullptr, false},
                        {false, "0", false},    {false, "1", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(WantSha256Instructions(c.cpu, c.variable), c.want)
        << "cpu " << c.cpu << ", variable " << (c.variable ? c.variable : "(unset)");
  }
}

}  // namespace
}  // namespace orv
