// The encoder's half of a byte-wise binary diff (diff_patch.h holds the
// format and the patcher): approximate matches of the new file in the old
// one, found through the old file's suffix array and extended forwards and
// backwards while they stay mostly equal, and the streams that rebuild the
// new file from them. Rebuilt executables move their code, so instructions
// come back with relative addresses shifted by a little; over a long
// approximate match the new bytes less the old ones are then mostly zeros
// and a few repeated values, which compress far better than the LZ matches
// that each such address breaks. Platform-free.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/diff_patch.h"

namespace orv {

// How far a match is extended over unequal bytes: while each unequal byte is
// outweighed by this many equal ones. Which compresses better depends on the
// files: laxer matches leave fewer extra bytes and more differences (measured
// on the project's own builds: 1 did best on a 100 MB executable, 4 on 2 MB
// ones), so the encoder tries both.
inline constexpr std::int64_t kLaxMatches = 1;
inline constexpr std::int64_t kStrictMatches = 4;

// How many more bytes a new match must get right than the current alignment
// does before the search switches to it: switching costs a control and
// breaks the runs of differences. Smaller gains follow more of a small
// change's moves (measured on the project's own executables one commit apart:
// 8 with matches of 2 made the diff 12% smaller) and cost larger changes
// more controls (3% larger), so the encoder tries both.
inline constexpr std::uint64_t kSwitchGain = 16;
inline constexpr std::uint64_t kCloseSwitchGain = 8;
inline constexpr std::int64_t kCloseMatches = 2;

// The controls that rebuild `newFile` from `oldFile`, whose suffix array is
// `suffixes` (base/suffix_array.h). Each control's runs follow on from the
// last; they cover the new file from its first byte to its last. `stop` is
// asked now and then; true ends the search with an empty result.
std::vector<DiffControl> FindDiffControls(std::span<const std::uint8_t> oldFile, std::span<const std::uint8_t> newFile,
                                          std::span<const std::int32_t> suffixes,
                                          std::int64_t equalPerUnequal = kStrictMatches,
                                          std::uint64_t switchGain = kSwitchGain,
                                          const std::function<bool()>& stop = {});

// The byte streams of `controls` over the files (diff_patch.h): the zero
// runs, and in one buffer at most the new file's size the non-zero
// differences first, then the extra bytes; `diffBytes` says where the one
// ends.
struct DiffStreams {
  std::string zeroRuns;
  std::string bytes;
  std::size_t diffBytes = 0;
};
DiffStreams MakeDiffStreams(std::span<const std::uint8_t> oldFile, std::span<const std::uint8_t> newFile,
                            std::span<const DiffControl> controls);

}  // namespace orv
