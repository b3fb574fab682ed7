// Reads a zstd stream (one frame) decoded, as a ByteSource that expands only
// what its reader asks for: memory stays at the frame's window and a fixed
// input buffer, however far the stream expands. A stream that is corrupt,
// expands past its limit, ends before its frame does or holds bytes after it
// is a failed read, and Error() says why. One thread, one owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/byte_source.h"

struct ZSTD_DCtx_s;

namespace orv::win {

// The largest window a stream without reference may use: orv-release makes
// them with its long window (2^27 bytes) or, for shorter streams, less.
inline constexpr std::uint64_t kZstdStreamWindowMax = std::uint64_t{1} << 27;

class ZstdReader : public ByteSource {
 public:
  // `compressed` stays in place while this reads it. With a reference (which
  // must stay in place and unchanged too) the frame was made against it. The
  // window accepted spans at most `limit` and the reference together, and
  // without a reference no more than kZstdStreamWindowMax.
  ZstdReader(ByteSource& compressed, std::uint64_t limit, std::span<const std::uint8_t> reference = {});
  ~ZstdReader() override;
  ZstdReader(const ZstdReader&) = delete;
  ZstdReader& operator=(const ZstdReader&) = delete;

  std::optional<std::size_t> Read(char* buffer, std::size_t size) override;
  const std::wstring& Error() const { return error_; }

 private:
  std::optional<std::size_t> Fail(std::wstring why);
  bool Start();

  struct Free {
    void operator()(ZSTD_DCtx_s* context) const;
  };
  ByteSource& compressed_;
  std::uint64_t limit_;
  std::span<const std::uint8_t> reference_;
  std::unique_ptr<ZSTD_DCtx_s, Free> context_;
  std::vector<char> input_;
  std::size_t inputAt_ = 0;
  std::size_t inputFilled_ = 0;
  bool inputEnded_ = false;
  bool started_ = false;
  bool frameEnded_ = false;
  bool failed_ = false;
  std::uint64_t produced_ = 0;
  std::wstring error_;
};

}  // namespace orv::win
