// zstd compression as orv-release publishes it: level 19 with a long window,
// a checksum in every frame, one frame per file, and optionally an earlier
// version of the file as reference (a patch). Any thread; one call at a time
// per encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct ZSTD_CCtx_s;

namespace orv::release {

inline constexpr int kZstdLevel = 19;
// zstd's --long window; a patch's window grows to span reference and file.
inline constexpr int kZstdLongWindowLog = 27;

// The window log a patch of a file of `fileSize` bytes against a reference of
// `referenceSize` needs; nullopt when that is past what the updater accepts
// (win/zstd_decoder.h: kZstdPatchWindowLogMax).
std::optional<int> PatchWindowLog(std::uint64_t referenceSize, std::uint64_t fileSize);

class ZstdEncoder {
 public:
  ZstdEncoder();
  ~ZstdEncoder();
  ZstdEncoder(const ZstdEncoder&) = delete;
  ZstdEncoder& operator=(const ZstdEncoder&) = delete;

  enum class Outcome { kDone, kTooLarge, kFailed };
  // Compresses `input` (against `reference` when it is not empty, which must
  // stay in place until the call returns) into `out`, with `workers` of zstd's
  // threads. Stops with kTooLarge once the result would exceed `limit` bytes.
  // `progress` is told how many input bytes have been taken in so far, now and
  // then. kFailed with `error` when zstd refuses.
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
