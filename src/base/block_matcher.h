// Finds in another version of a file (the installed copy) every block of a
// block map it holds, at any offset, and plans the new file as pieces in
// order: copy from the installed copy, or fetch from the new file. Platform-
// free.
//
// The installed copy is read once, in order. At each offset its window of a
// block's length is looked up by weak checksum and confirmed by strong digest;
// a hit takes that window for every block with the same content and moves on
// by a whole block, a miss by one byte (the checksum rolls). A short last
// block is looked for the same way with a window of its own length. Only
// blocks that match in full are copied, so an insertion, a deletion or a
// change costs the blocks it touches and nothing more.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/block_map.h"
#include "base/byte_source.h"

namespace orv {

struct DeltaPiece {
  enum class Kind : std::uint8_t { kCopy, kFetch };
  Kind kind = Kind::kFetch;
  std::uint64_t targetOffset = 0;  // where it goes in the new file
  std::uint64_t length = 0;
  std::uint64_t sourceOffset = 0;  // kCopy: where it is in the installed copy

  bool operator==(const DeltaPiece&) const = default;
};

// The new file from its first byte to its last: adjacent pieces of the same
// kind (copies only where they also follow each other in the installed copy)
// are joined, so each fetch is one byte range of the new file.
struct DeltaPlan {
  std::vector<DeltaPiece> pieces;
  std::uint64_t copiedBytes = 0;
  std::uint64_t fetchedBytes = 0;
};

struct DeltaPlanning {
  enum class Outcome : std::uint8_t { kPlanned, kReadFailed, kStopped };
  Outcome outcome = Outcome::kReadFailed;
  DeltaPlan plan;  // kPlanned only
};

// Reads `installed` to its end (or until every block is found). `stop` is
// asked now and then (about every megabyte read); true ends the planning.
DeltaPlanning PlanDelta(const BlockMap& map, ByteSource& installed, const std::function<bool()>& stop = {});

}  // namespace orv
