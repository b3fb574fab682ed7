// zstd compression as orv-release publishes it: level 19 with a long window,
// a checksum in every frame, one frame per file, and optionally an earlier
// version of the file as reference (a patch). The file is read and the frame
// written in pieces, so memory stays the encoder's own whatever the file's
// size. Any thread; one call at a time per encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/byte_source.h"

struct ZSTD_CCtx_s;

namespace orv::release {

inline constexpr int kZstdLevel = 19;
// zstd's --long window; a patch's window grows to span reference and file.
inline constexpr int kZstdLongWindowLog = 27;

// The window log a patch of a file of `fileSize` bytes against a reference of
// `referenceSize` needs; nullopt when that is past what the updater accepts
// (win/zstd_decoder.h: kZstdPatchWindowLogMax).
std::optional<int> PatchWindowLog(std::uint64_t referenceSize, std::uint64_t fileSize);

// How zstd spreads one frame over threads: `workers` of its own (0: it works
// alone on the calling thread) and, where `jobSize` is not 0, pieces of the
// input of that many bytes (0: zstd's own size, 64 MiB at this level). Each
// piece is matched against the 16 MiB before it, and the long-distance
// matcher sees the whole window across pieces, so pieces of 16 MiB cost
// about 1% of the compressed size against one piece.
struct ZstdThreads {
  int workers = 0;
  std::uint64_t jobSize = 0;
};

// Takes the compressed bytes as they come; false stops the compression, which
// then fails with `error`.
using ZstdSink = std::function<bool(const char* data, std::size_t size, std::wstring& error)>;

class ZstdEncoder {
 public:
  ZstdEncoder();
  ~ZstdEncoder();
  ZstdEncoder(const ZstdEncoder&) = delete;
  ZstdEncoder& operator=(const ZstdEncoder&) = delete;

  enum class Outcome { kDone, kTooLarge, kFailed };
  // Compresses the `inputSize` bytes that `input` holds (against `reference`
  // when it is not empty, which must stay in place until the call returns),
  // handing the frame to `sink`. Stops with kTooLarge once the frame would
  // exceed `limit` bytes. `progress` is told now and then how many input bytes
  // zstd has compressed so far (not merely taken in). kFailed with `error`
  // when zstd refuses, the input cannot be read or holds another size, or the
  // sink fails.
  Outcome Compress(ByteSource& input, std::uint64_t inputSize, std::span<const std::uint8_t> reference,
                   const ZstdThreads& threads, std::uint64_t limit, const std::function<void(std::uint64_t)>& progress,
                   const ZstdSink& sink, std::wstring& error);

  // The same for bytes held in memory, into `out`.
  Outcome Compress(std::span<const std::uint8_t> input, std::span<const std::uint8_t> reference, int workers,
                   std::uint64_t limit, const std::function<void(std::uint64_t)>& progress, std::string& out,
                   std::wstring& error);

 private:
  struct Free {
    void operator()(ZSTD_CCtx_s* context) const;
  };
  std::unique_ptr<ZSTD_CCtx_s, Free> context_;
};

}  // namespace orv::release
