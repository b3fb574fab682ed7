// The file operations an install and its recovery make beside the client's
// files, each in one place: the transaction (install_transaction.h) and the
// next start's recovery (install_recovery.h) use these and nothing else for
// renames, removals and folders, so that a check that applies to every one
// of them has one place to go: with administrator rights each goes through
// the folders on its way, held and checked by their handles (win::HeldTree).
// Each returns false with the system's error code left for GetLastError.
// Any thread.
#pragma once

#include <string>

namespace orv::job {

// `from` renamed to `to`, which must not exist (an installed file kept aside).
bool RenameAside(const std::wstring& from, const std::wstring& to);
// `aside` renamed back to `path`, replacing whatever is there.
bool PutBack(const std::wstring& aside, const std::wstring& path);
// `temporary` renamed to `path`, which must not exist, through to the disk (the record).
bool RenameIntoPlace(const std::wstring& temporary, const std::wstring& path);
bool RemoveFile(const std::wstring& path);
// True when it was made; false when it was there or could not be made.
bool MakeFolder(const std::wstring& path);
// Only when empty: a folder that holds anything else stays.
void RemoveEmptyFolder(const std::wstring& path);
bool PathExists(const std::wstring& path);

}  // namespace orv::job
