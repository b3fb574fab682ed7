// The room left on a folder's volume, and which volume a folder is on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orv::win {

// The bytes this user may still write on the volume that holds `folder`
// (quotas included); nullopt when the system cannot tell.
std::optional<std::uint64_t> FreeBytesFor(const std::wstring& folder);

// The root of the volume that holds `path` (such as "C:\" or a mounted
// folder), in upper case; empty when the system cannot tell.
std::wstring VolumeOf(const std::wstring& path);

// True for the errors of a write that found the disk full.
bool IsDiskFull(unsigned long code);

// Every write of the updater's files that fails tells this its error code; the
// writes that found the disk full are counted for the whole process, so that a
// job can tell, at a failure, whether one happened since it began. Leaves the
// thread's last error as it was.
void NoteWriteFailure(unsigned long code);
std::uint64_t DiskFullWrites();

}  // namespace orv::win
