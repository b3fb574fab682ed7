// The ways a file's new bytes can come by, and the order a transfer tries them
// in: the fewest bytes moved first, the plain file last, whatever else fails.
// Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orv::job {

enum class WayKind : std::uint8_t {
  kPatch,       // a zstd patch whose reference is exactly the installed file
  kDiff,        // a byte-wise diff whose reference is exactly the installed file
  kBlockMap,    // the installed copy's blocks and byte ranges of the new file
  kCompressed,  // the compressed form of the whole file
  kPlain,       // the whole file as it is
};

// What one way would move for a file. For the block map only the map is
// known before it is fetched and the installed copy is read: `bytes` is the
// map's size, and its plan is held to a ceiling (WayTurn).
struct WayCost {
  WayKind kind = WayKind::kPlain;
  std::uint64_t bytes = 0;
};

struct WayTurn {
  std::size_t index = 0;  // into the costs given
  // Block map only: the most bytes its plan may fetch (besides the map); a
  // plan that would fetch more leaves the file to the next way, since the map
  // is spent by then and only what is still to move counts.
  std::optional<std::uint64_t> ceiling;
};

// The order to try the ways in. A way that would move as many bytes as the
// plain file or more is left out; the plain file comes last. Ties go to the
// way that needs no installed bytes last (patch, diff, block map,
// compressed), and a patch or diff that applies goes before the block map
// whatever the map's size: it was made from exactly the installed bytes, with
// finer matches than whole blocks, and its new bytes come compressed.
std::vector<WayTurn> OrderWays(const std::vector<WayCost>& ways);

}  // namespace orv::job
