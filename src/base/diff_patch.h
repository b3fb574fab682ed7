// A byte-wise binary diff that rebuilds a file from an earlier version of it
// (the old file), and the patcher that applies one. Platform-free; the
// encoder is in binary_diff.h.
//
// The patch, all numbers unsigned 64-bit little-endian:
//
//   "ORVDIFF1"                   8 bytes
//   old size, new size           the files the patch joins
//   control, diff, extra sizes   the bytes of each stream as stored
//   control stream, diff stream, extra stream, back to back, nothing after
//
// Each stream is stored as one zstd frame (the extra stream's made against
// the old file as its reference). The control stream, decoded, is a list of
// triples, each three LEB128 numbers: a diff run's length, an extra run's
// length, and a seek in the old file (zigzag-signed). Starting at byte 0 of
// both files, a triple writes its diff run as old bytes plus the diff
// stream's next bytes (per byte, modulo 256), reading the old file on from
// where it is; then its extra run as the extra stream's next bytes; then
// moves the place in the old file by the seek. The new file is exactly what
// the triples write; each stream must be used up exactly.
//
// Nothing in a patch is trusted, even a signed one: every length and seek is
// checked against the sizes the patcher knows before it is used, so a patch
// reads nothing outside the old file and writes nothing past the new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/byte_source.h"

namespace orv {

inline constexpr std::string_view kDiffMagic = "ORVDIFF1";
inline constexpr std::size_t kDiffHeaderSize = 48;

struct DiffHeader {
  std::uint64_t oldSize = 0;
  std::uint64_t newSize = 0;
  std::uint64_t controlBytes = 0;
  std::uint64_t diffBytes = 0;
  std::uint64_t extraBytes = 0;
};

struct DiffControl {
  std::uint64_t diffLength = 0;
  std::uint64_t extraLength = 0;
  std::int64_t seek = 0;

  bool operator==(const DiffControl&) const = default;
};

std::string WriteDiffHeader(const DiffHeader& header);

// The header's numbers as they stand, for a patch that starts with the magic.
std::optional<DiffHeader> ParseDiffHeader(std::string_view bytes);

// The header of a patch of `patchSize` bytes, checked against the sizes the
// caller knows: the magic, both file sizes, and streams that fill the patch
// exactly. nullopt with `problem` otherwise.
std::optional<DiffHeader> ReadDiffHeader(std::string_view bytes, std::uint64_t patchSize, std::uint64_t oldSize,
                                         std::uint64_t newSize, std::wstring& problem);

// The decoded control stream of `controls`.
std::string EncodeDiffControls(std::span<const DiffControl> controls);

// Where the rebuilt file's bytes go, in order.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False with `error` when the bytes cannot be taken.
  virtual bool Write(const char* data, std::size_t size, std::wstring& error) = 0;
};

struct DiffApplication {
  enum class Outcome : std::uint8_t { kApplied, kRefused, kStopped };
  Outcome outcome = Outcome::kRefused;
  std::wstring problem;  // kRefused: why, for the diagnostic log
};

// Rebuilds the new file of `newSize` bytes into `sink` from the decoded
// streams and the old file. Refuses (having written only checked bytes, never
// past `newSize`) a control that is malformed, runs past either file or
// writes nothing (the first may only seek), a stream that ends early or holds
// bytes after its last use, and a source or sink that fails. Memory: fixed
// buffers, whatever the sizes. `stop` is asked now and then.
DiffApplication ApplyDiff(ByteSource& control, ByteSource& diff, ByteSource& extra,
                          std::span<const std::uint8_t> oldFile, std::uint64_t newSize, ByteSink& sink,
                          const std::function<bool()>& stop = {});

}  // namespace orv
