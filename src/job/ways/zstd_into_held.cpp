/*
 * Pumps compressed blocks through a decoder into the target and reports success only once the size
 * and digest match. The decoder begins before the target is opened, and the size is compared
 * before Commit, the digest after it.
 */
#include "job/ways/zstd_into_held.h"

#include <span>
#include <vector>

#include "win/file_reader.h"
#include "win/held_file.h"
#include "win/zstd_decoder.h"

namespace orv::job {
namespace {

using Kind = ZstdDecoding::Kind;

ZstdDecoding Refused(std::wstring reason) { return {Kind::kRefused, std::move(reason)}; }

// 1 << 17 is 131072 bytes, the most one pass of the loop reads and feeds.
constexpr std::size_t kReadBlock = 1 << 17;

}  // namespace

ZstdDecoding DecodeZstdInto(win::FileReader& source, std::string_view reference, std::uint64_t signedSize,
                            const std::wstring& signedSha256, win::HeldFile& target, const std::function<bool()>& stop) {
  try {
    win::ZstdDecoder decoder;
    std::wstring error;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(reference.data()),
                                              reference.size());
    if (!decoder.Begin(signedSize, bytes, error)) return Refused(error);
    if (!target.Open(static_cast<std::int64_t>(signedSize), error)) return Refused(error);
    std::vector<char> input(kReadBlock);
    for (;;) {
      // Asked before each block, so a stop waits for at most one read and one feed; an empty
      // function is not called.
      if (stop && stop()) return {Kind::kStopped, {}};
      const std::optional<std::size_t> read = source.Read(input.data(), input.size());
      if (!read) return Refused(L"the compressed bytes cannot be read back");
      // Zero bytes read is the normal end; a failed read has no value and was refused above.
      if (*read == 0) break;
      if (!decoder.Feed(input.data(), *read, target, error)) return Refused(error);
    }
    if (!decoder.Finish(target, error)) return Refused(error);
    if (decoder.Produced() != signedSize) {
      return Refused(L"it decodes to " + std::to_wstring(decoder.Produced()) + L" bytes, not the signed " +
                     std::to_wstring(signedSize));
    }
    if (!target.Commit(error)) return Refused(error);
    const std::optional<std::string>& digest = target.Sha256Hex();
    // Widening char by char suits ASCII hexadecimal digits. Letter case counts, and a mismatch
    // here leaves a target already committed, which the caller must discard.
    if (!digest || std::wstring(digest->begin(), digest->end()) != signedSha256) {
      return Refused(L"the decoded file differs from the signed SHA-256");
    }
    return {Kind::kDecoded, {}};
  } catch (...) {
    return Refused(L"decoding failed unexpectedly");
  }
}

}  // namespace orv::job
