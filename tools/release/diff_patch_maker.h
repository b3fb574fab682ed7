// Makes a byte-wise binary diff (base/diff_patch.h) of a file against an
// earlier version of it: the earlier file's suffix array, the approximate
// matches found through it (three kinds on three threads; two above 64 MiB),
// and the four streams compressed with zstd at level 19 with a long window, the
// extra bytes against the earlier file as reference (new code often repeats
// old bytes the matches left out); the smallest is kept.
//
// Cost: the suffix array takes four bytes per byte of the earlier file (and
// up to two more while it is sorted), held only while matches are sought; the
// differences and extra bytes then take a buffer of the new file's size, and
// the zero runs one of at most that size (a few percent of it for code), one
// kind at a time, beside both files. Any thread; one call at a time per
// encoder.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "release/zstd_encoder.h"

namespace orv::release {

// Whether files of these sizes can be diffed at all (the suffix array's
// entries are 32-bit, and the extra stream's window spans the earlier file).
bool CanDiff(std::uint64_t earlierSize, std::uint64_t fileSize);

// The memory a diff of files of these sizes takes at its peak, roughly.
std::uint64_t DiffMemoryEstimate(std::uint64_t earlierSize, std::uint64_t fileSize);

// The patch of `file` against `earlier` into `out`, with `workers` of zstd's
// threads for the streams. kTooLarge once it would exceed `limit` bytes;
// kFailed with `error` when zstd refuses. `progress` is told input bytes
// done now and then, up to both files' sizes together.
ZstdEncoder::Outcome MakeDiffPatch(std::span<const std::uint8_t> earlier, std::span<const std::uint8_t> file,
                                   ZstdEncoder& encoder, int workers, std::uint64_t limit,
                                   const std::function<void(std::uint64_t)>& progress, std::string& out,
                                   std::wstring& error);

}  // namespace orv::release
