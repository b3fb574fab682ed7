// Digests a stream of blocks on a thread of its own, so that whoever fills
// the blocks (a transfer) never waits for the digest while there is room:
// a fixed number of blocks go round between the two, and the filler waits
// only when every one of them is queued. Memory stays at that many blocks
// whatever the stream's length. The thread starts with the first block that
// is not the last (a stream of one block is digested where it is given), and
// where it cannot start the blocks are digested where they are given.
// Platform-free. One filler thread at a time; the consumer runs on the
// pipeline's thread, or on the filler's before the thread starts and after
// Finish.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace orv {

class DigestPipeline {
 public:
  // Takes each block's bytes in order; false stops the digest (the stream
  // then fails at Finish).
  using Consumer = std::function<bool(std::string_view)>;

  // kInline digests every block where it is given, as when no thread can start.
  enum class Mode { kThreaded, kInline };

  DigestPipeline(Consumer consumer, std::size_t blockSize, std::size_t blockCount, Mode mode = Mode::kThreaded);
  // Blocks not yet digested are dropped; the thread is waited for.
  ~DigestPipeline();
  DigestPipeline(const DigestPipeline&) = delete;
  DigestPipeline& operator=(const DigestPipeline&) = delete;

  std::size_t BlockSize() const { return blockSize_; }
  // An empty block with room for BlockSize() bytes: a new one while fewer than
  // blockCount exist, else one given earlier once it is digested.
  std::vector<char> TakeBlock();
  // Queues a filled block (its size() bytes) behind those given before it.
  void Give(std::vector<char> block);
  // Digests `last` behind every block given, waits for all of them and ends
  // the thread; every block is freed. False when the consumer refused a block.
  // The pipeline may start over afterwards.
  bool Finish(std::vector<char> last);
  // Drops what is queued, ends the thread and frees every block.
  void Abandon();
  // True while blocks are digested on the pipeline's own thread (tests, benches).
  bool Threaded() const { return thread_.joinable(); }

 private:
  void Run();
  bool Consume(const std::vector<char>& block);
  void Stop(bool drain);

  Consumer consumer_;
  const std::size_t blockSize_;
  const std::size_t blockCount_;
  bool inline_;           // no thread: asked for, or it could not start
  std::size_t blocksMade_ = 0;
  bool refused_ = false;  // the consumer said no; later blocks are skipped

  std::mutex lock_;
  std::condition_variable changed_;
  // Given, not yet digested: a few at most. No container that allocates on
  // construction (a file may be held with thousands of others).
  std::vector<std::vector<char>> queued_;
  std::vector<std::vector<char>> free_;   // digested, ready to be taken again
  bool stopping_ = false;
  bool drain_ = false;  // on stopping: digest what is queued first
  std::thread thread_;
};

}  // namespace orv
