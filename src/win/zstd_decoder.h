// Expands a zstd stream fed in pieces: a compressed whole file, or a patch
// that rebuilds a file from an earlier version of it (the reference). The
// output goes to a sink in order and never grows past the size the caller
// allows, so a stream that would expand further is refused before its excess
// reaches the sink. The caller feeds only bytes whose signed digest has
// matched, and checks the result's own size and digest. One stream at a time
// per decoder; any thread, one owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "win/http_body_sink.h"

struct ZSTD_DCtx_s;

namespace orv::win {

// The largest window a patch may use (reference and file together): 1 GiB.
// orv-release makes no patch that needs more, and the decoder refuses one.
inline constexpr int kZstdPatchWindowLogMax = 30;

// The smallest window log that spans `bytes`, within the decoder's bounds
// (0 when even its largest window is too small).
int ZstdWindowLogFor(std::uint64_t bytes);

class ZstdDecoder {
 public:
  ZstdDecoder();
  ~ZstdDecoder();
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  // Starts a stream of one frame whose result may hold at most `limit` bytes.
  // With a reference the stream is a patch made against exactly those bytes,
  // which must stay in place and unchanged until the stream is finished (a
  // mapping of the installed file will do). The window the decoder accepts is
  // only as large as reference and result together need. False with `error`
  // when the decoder cannot be set up (no memory, a reference too large).
  bool Begin(std::uint64_t limit, std::span<const std::uint8_t> reference, std::wstring& error);
  // Expands the next compressed bytes into `sink` (its Write only). False
  // with `error` on a corrupt stream, a result that would pass the limit,
  // bytes after the frame's end, or a sink that refuses; the stream is then
  // over.
  bool Feed(const void* data, std::size_t size, HttpBodySink& sink, std::wstring& error);
  // Ends the stream: false with `error` when the frame did not end.
  bool Finish(HttpBodySink& sink, std::wstring& error);
  // The bytes handed to the sink in this stream.
  std::uint64_t Produced() const { return produced_; }

 private:
  bool Drain(const void* data, std::size_t size, HttpBodySink& sink, std::wstring& error);

  struct Free {
    void operator()(ZSTD_DCtx_s* context) const;
  };
  std::unique_ptr<ZSTD_DCtx_s, Free> context_;
  std::vector<char> out_;
  std::uint64_t limit_ = 0;
  std::uint64_t produced_ = 0;
  bool started_ = false;
  bool frameEnded_ = false;
  bool failed_ = false;
};

}  // namespace orv::win
