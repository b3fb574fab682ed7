// Decodes a zstd stream (one frame, win::ZstdDecoder) into a held staged
// file. The stream is read from a held file whose SHA-256 has already matched
// its signed value (nobody can write it meanwhile), so the decoder only ever
// reads signed bytes; a patch's reference is the installed file, held and
// mapped, whose SHA-256 matched the patch's signed reference. A stream that
// would expand past the signed size is refused before its excess is written,
// and the result must have the file's signed size and SHA-256. Worker
// threads; never throws.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orv::win {
class FileReader;
class HeldFile;
}  // namespace orv::win

namespace orv::job {

struct ZstdDecoding {
  enum class Kind : std::uint8_t { kDecoded, kRefused, kStopped };
  Kind kind = Kind::kRefused;
  std::wstring reason;  // kRefused: for the diagnostic log
};

// `target` is held and empty; it is opened here and committed on success (on
// anything else the caller discards it). `reference` empty: a compressed
// whole; otherwise a patch's reference.
ZstdDecoding DecodeZstdInto(win::FileReader& source, std::string_view reference, std::uint64_t signedSize,
                            const std::wstring& signedSha256, win::HeldFile& target, const std::function<bool()>& stop);

}  // namespace orv::job
