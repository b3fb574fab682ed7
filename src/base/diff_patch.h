// A byte-wise binary diff that rebuilds a file from an earlier version of it
// (the old file), and the patcher that applies one. Platform-free; the
// encoder is in binary_diff.h.
//
// The patch, all numbers unsigned 64-bit little-endian:
//
//   "ORVDIFF2"                   8 bytes
//   old size, new size           the files the patch joins
//   control, zero-run, diff and extra sizes, the bytes of each stream as stored
//   control stream, zero-run stream, diff stream, extra stream, back to back,
//   nothing after
//
// Each stream is stored as one zstd frame (the extra stream's made against
// the old file as its reference). The control stream, decoded, is a list of
// triples, each three LEB128 numbers: a diff run's length, an extra run's
// length, and a seek in the old file (zigzag-signed). Starting at byte 0 of
// both files, a triple writes its diff run from the old bytes and the
// differences, reading the old file on from where it is; then its extra run
// as the extra stream's next bytes; then moves the place in the old file by
// the seek. The new file is exactly what the triples write.
//
// The differences, one per byte of every diff run, are mostly zeros: the
// zero-run stream, decoded, is a list of pairs of LEB128 numbers, a count of
// zeros and then a count of bytes that the diff stream holds in turn (no pair
// has two zero counts). A new byte in a diff run is the old byte plus its
// difference plus the carry of the byte before it in the run, modulo 256: an
// address moved by a few bytes changes its low byte and carries into the next
// ones, and the carry keeps those at zero. The byte before carries 1 when its
// own new-less-old is below 128 and its new byte came out below its old one,
// -1 when that is 128 or more and its new byte came out above its old one,
// and 0 otherwise (and at the first byte of a run). Every stream must be used
// up exactly.
//
// "ORVDIFF1", which orv-release made before, is still applied: its header has
// no zero-run size, its diff stream holds every difference (zeros too), and
// no byte carries.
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

inline constexpr std::string_view kDiffMagic = "ORVDIFF2";
inline constexpr std::string_view kDiffMagicV1 = "ORVDIFF1";
inline constexpr std::size_t kDiffHeaderSize = 56;
inline constexpr std::size_t kDiffHeaderSizeV1 = 48;

struct DiffHeader {
  std::uint64_t oldSize = 0;
  std::uint64_t newSize = 0;
  std::uint64_t controlBytes = 0;
  std::uint64_t zeroRunBytes = 0;  // none in the first form
  std::uint64_t diffBytes = 0;
  std::uint64_t extraBytes = 0;
  bool firstForm = false;  // "ORVDIFF1"

  std::uint64_t Size() const { return firstForm ? kDiffHeaderSizeV1 : kDiffHeaderSize; }
  // Where each stream starts in the patch.
  std::uint64_t ControlAt() const { return Size(); }
  std::uint64_t ZeroRunsAt() const { return ControlAt() + controlBytes; }
  std::uint64_t DiffAt() const { return ZeroRunsAt() + zeroRunBytes; }
  std::uint64_t ExtraAt() const { return DiffAt() + diffBytes; }
};

struct DiffControl {
  std::uint64_t diffLength = 0;
  std::uint64_t extraLength = 0;
  std::int64_t seek = 0;

  bool operator==(const DiffControl&) const = default;
};

// The header in the form `header.firstForm` says.
std::string WriteDiffHeader(const DiffHeader& header);

// The header's numbers as they stand, for a patch that starts with either
// form's magic.
std::optional<DiffHeader> ParseDiffHeader(std::string_view bytes);

// The header of a patch of `patchSize` bytes, checked against the sizes the
// caller knows: the magic, both file sizes, and streams that fill the patch
// exactly. nullopt with `problem` otherwise.
std::optional<DiffHeader> ReadDiffHeader(std::string_view bytes, std::uint64_t patchSize, std::uint64_t oldSize,
                                         std::uint64_t newSize, std::wstring& problem);

// A number as the control and zero-run streams hold it.
void AppendLeb128(std::string& out, std::uint64_t value);

// The decoded control stream of `controls`.
std::string EncodeDiffControls(std::span<const DiffControl> controls);

// What the byte before carries into a byte's difference (see above).
inline int DiffCarry(std::uint8_t oldByte, std::uint8_t newByte) {
  const auto difference = static_cast<std::uint8_t>(newByte - oldByte);
  if (difference == 0) return 0;
  return difference < 128 ? (newByte < oldByte ? 1 : 0) : (newByte > oldByte ? -1 : 0);
}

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
// streams and the old file; without `zeroRuns`, as the first form has it.
// Refuses (having written only checked bytes, never past `newSize`) a control
// or zero run that is malformed, a control that runs past either file or
// writes nothing (the first may only seek), a stream that ends early or holds
// bytes after its last use, and a source or sink that fails. Memory: fixed
// buffers, whatever the sizes. `stop` is asked now and then.
DiffApplication ApplyDiff(ByteSource& control, ByteSource* zeroRuns, ByteSource& diff, ByteSource& extra,
                          std::span<const std::uint8_t> oldFile, std::uint64_t newSize, ByteSink& sink,
                          const std::function<bool()>& stop = {});

}  // namespace orv
