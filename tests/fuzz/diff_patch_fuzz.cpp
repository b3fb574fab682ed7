// The diff patcher against any patch: the header, the decoded control,
// zero-run, diff and extra streams (or the first form's, without zero runs)
// and the pieces they arrive in all come from the input,
// against an old file held in a buffer of exactly its size (so that
// AddressSanitizer sees any read outside it). Whatever it does, it writes
// nothing past the new file's size, and it calls a file applied only when it
// wrote all of it. A header it accepts has streams that fill the patch. And
// the encoder's own diff of two files from the input rebuilds the second.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/binary_diff.h"
#include "base/diff_patch.h"
#include "base/suffix_array.h"

namespace {

// Hands out its bytes in pieces of the sizes the input gave.
class PiecedSource : public orv::ByteSource {
 public:
  PiecedSource(std::string_view bytes, unsigned piece) : bytes_(bytes), piece_(piece % 64 + 1) {}
  std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
    const std::size_t count = std::min({size, bytes_.size() - next_, static_cast<std::size_t>(piece_)});
    if (count > 0) std::memcpy(buffer, bytes_.data() + next_, count);
    next_ += count;
    return count;
  }

 private:
  std::string_view bytes_;
  std::size_t next_ = 0;
  unsigned piece_;
};

class CountingSink : public orv::ByteSink {
 public:
  explicit CountingSink(std::uint64_t most) : most_(most) {}
  bool Write(const char* data, std::size_t size, std::wstring&) override {
    if (size == 0 || written_ + size > most_) __builtin_trap();
    out.append(data, size);
    written_ += size;
    return true;
  }
  std::uint64_t written_ = 0;
  std::string out;

 private:
  std::uint64_t most_;
};

// Takes a length-prefixed piece off the front of the input.
std::string_view Take(std::string_view& input) {
  if (input.size() < 2) {
    const std::string_view rest = input;
    input = {};
    return rest;
  }
  const std::size_t length = std::min<std::size_t>((static_cast<std::uint8_t>(input[0]) << 8) | static_cast<std::uint8_t>(input[1]), input.size() - 2);
  const std::string_view piece = input.substr(2, length);
  input.remove_prefix(2 + length);
  return piece;
}

std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto mode = static_cast<std::uint8_t>(input[0]);
  const auto pieces = static_cast<std::uint8_t>(input[1]);
  const auto newSize = static_cast<std::uint64_t>(static_cast<std::uint8_t>(input[2]) * 4);
  input.remove_prefix(3);

  if (mode % 3 == 0) {
    // The header alone: whatever it holds, an accepted one fills the patch.
    const std::uint64_t patchSize = pieces * 7ull;
    std::wstring problem;
    const std::optional<orv::DiffHeader> header = orv::ReadDiffHeader(input, patchSize, 100, newSize, problem);
    if (header && (header->ExtraAt() + header->extraBytes != patchSize ||
                   header->controlBytes + header->zeroRunBytes + header->diffBytes + header->extraBytes +
                           header->Size() != patchSize)) {
      __builtin_trap();
    }
    return 0;
  }
  const std::string_view oldPiece = Take(input);
  if (mode % 3 == 1) {
    // Decoded streams of the input's choosing against an old file of exactly its size.
    const std::vector<std::uint8_t> old(oldPiece.begin(), oldPiece.end());
    const bool firstForm = mode & 8;
    const std::string_view control = Take(input), zeroRuns = firstForm ? std::string_view() : Take(input),
                           diff = Take(input), extra = input;
    PiecedSource controls(control, pieces), runs(zeroRuns, pieces >> 1), diffs(diff, pieces >> 2),
        extras(extra, pieces >> 4);
    CountingSink sink(newSize);
    const orv::DiffApplication applied =
        orv::ApplyDiff(controls, firstForm ? nullptr : &runs, diffs, extras,
                       std::span<const std::uint8_t>(old.data(), old.size()), newSize, sink);
    if (applied.outcome == orv::DiffApplication::Outcome::kApplied && sink.written_ != newSize) __builtin_trap();
    if (applied.outcome == orv::DiffApplication::Outcome::kRefused && applied.problem.empty()) __builtin_trap();
    return 0;
  }
  // The encoder's diff of two files from the input rebuilds the second.
  const std::string_view file = input;
  const std::vector<std::int32_t> suffixes = orv::SuffixArray(Bytes(oldPiece));
  const std::vector<orv::DiffControl> controls = orv::FindDiffControls(
      Bytes(oldPiece), Bytes(file), suffixes, (pieces & 1) != 0 ? orv::kLaxMatches : orv::kStrictMatches,
      (pieces & 2) != 0 ? orv::kCloseSwitchGain : orv::kSwitchGain);
  const orv::DiffStreams streams = orv::MakeDiffStreams(Bytes(oldPiece), Bytes(file), controls);
  const std::string controlBytes = orv::EncodeDiffControls(controls);
  PiecedSource c(controlBytes, pieces), r(streams.zeroRuns, pieces >> 1),
      d(std::string_view(streams.bytes).substr(0, streams.diffBytes), pieces >> 2),
      e(std::string_view(streams.bytes).substr(streams.diffBytes), pieces >> 4);
  CountingSink sink(file.size());
  const orv::DiffApplication applied = orv::ApplyDiff(c, &r, d, e, Bytes(oldPiece), file.size(), sink);
  if (applied.outcome != orv::DiffApplication::Outcome::kApplied || sink.out != file) __builtin_trap();
  return 0;
}
