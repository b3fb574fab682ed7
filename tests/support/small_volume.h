// A folder turned into a small disk of its own: a tmpfs of a given size
// mounted over it with the Unix mount command (the tests run as root under
// Wine). Writes in it fail for a full disk, as on a real one, and the system
// reports its free space. Unmounted when it goes; what the folder held before
// shows again then.
#pragma once

#include <cstdint>
#include <string>

#include "support/temp_folder.h"

namespace orv::test {

class SmallVolume {
 public:
  SmallVolume(const std::wstring& folder, std::uint64_t bytes);
  ~SmallVolume();
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  bool Mounted() const { return mounted_; }
  const std::wstring& Error() const { return error_; }
  // Grows or shrinks the disk, keeping what it holds.
  bool Resize(std::uint64_t bytes);

 private:
  // Runs `command` with /bin/sh and waits for its end: true when it exited 0.
  bool Run(const std::wstring& command);

  TempFolder work_;
  std::wstring unixFolder_;
  bool mounted_ = false;
  std::wstring error_;
  int runs_ = 0;
};

}  // namespace orv::test
