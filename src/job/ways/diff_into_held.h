// Applies a byte-wise diff (base/diff_patch.h) held in a file whose SHA-256
// has already matched its signed value (nobody can write it meanwhile) to the
// installed file, held and mapped, into a held staged file. The header must
// join exactly the installed size and the signed size; the three streams are
// decoded only as the controls need them, each control checked against both
// sizes before it is used; the result must have the signed size and SHA-256.
// Memory: the streams' windows and fixed buffers, whatever the sizes. Worker
// threads; never throws.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "job/ways/zstd_into_held.h"

namespace orv::win {
class FileReader;
class HeldFile;
}  // namespace orv::win

namespace orv::job {

// `target` is held and empty; it is opened here and committed on success (on
// anything else the caller discards it). `patchSize`: the diff's signed size.
ZstdDecoding ApplyDiffInto(win::FileReader& patch, std::uint64_t patchSize, std::string_view installed,
                           std::uint64_t signedSize, const std::wstring& signedSha256, win::HeldFile& target,
                           const std::function<bool()>& stop);

}  // namespace orv::job
