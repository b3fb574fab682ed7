// What this updater believes: the publisher's keys built into it, and the
// oldest release it accepts where no signed release is installed yet.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv::manifest {

struct ReleaseTrust {
  // False only in development builds that install unsigned files.
  bool verifies = true;
  // Raw public keys; a manifest signed with the private half of any of them is
  // believed. Empty when the key setting cannot be read, so nothing verifies.
  std::vector<std::string> publicKeys;
  // The lowest sequence accepted when no signed release is installed.
  std::uint64_t minimumSequence = 0;
  // The time now, in seconds since the epoch, for a manifest's expiry; the
  // system clock when empty.
  std::function<std::int64_t()> clock = {};
  // How far past its expiry a manifest is still believed, for clocks a little off.
  std::int64_t clockAllowanceSeconds = 3600;
};

// The trust this updater was built with (the build settings UpdatePublicKey
// and UpdateMinimumSequence).
ReleaseTrust BuiltInReleaseTrust();

}  // namespace orv::manifest
