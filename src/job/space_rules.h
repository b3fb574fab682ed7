// The room an update needs on disk, before anything is fetched. Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "job/ways/way_choice.h"

namespace orv::job {

// What one file stages at most: the file it builds, and beside it the largest
// form (a patch, the compressed whole, the block map) of the ways it may take
// (OrderWays over `ways`, which include the plain file). Which patch applies
// is known only once the installed copy is read, so each one counts; a way
// that fails lets go of its form before the next is asked.
std::uint64_t StagedBytesAtMost(std::uint64_t size, const std::vector<WayCost>& ways);

struct SpaceNeed {
  std::uint64_t staging = 0;  // on the updater's volume
  std::uint64_t install = 0;  // on the installation's volume
};

// The install renames the staged files into place on one volume and copies
// them across two; the record is written beside the client's files either way.
SpaceNeed SpaceNeeded(std::uint64_t stagedBytes, std::uint64_t installedBytes, std::uint64_t recordBytes,
                      bool oneVolume);

struct Shortfall {
  std::uint64_t needed = 0;
  std::uint64_t free = 0;
};

// The first volume that has less room than the update needs on it, if any.
std::optional<Shortfall> FindShortfall(const SpaceNeed& need, std::uint64_t stagingFree, std::uint64_t installFree,
                                       bool oneVolume);

// Bytes as megabytes with one decimal ("40.0 MB"), rounded up (a need) or down
// (the room free), so that a shortfall never reads as two equal figures.
std::wstring MegabytesUp(std::uint64_t bytes);
std::wstring MegabytesDown(std::uint64_t bytes);

}  // namespace orv::job
