// What a killed run left, worked through at the next start before the window
// offers anything: an install that had not reached its version record is
// undone (every kept-aside file back in place, new files and folders removed),
// one that had reached it is finished (kept-aside files removed), and the
// temporaries the journal names go. Only paths inside `installation` (the
// client's installation folder) are ever touched, and of those only files of
// the updater's own temporary names are removed or renamed unless the journal
// says the install made them; every other line is left alone and logged.
// The journal goes once everything in it is done. UI thread, before any job.
#pragma once

#include <string>
#include <vector>

namespace orv::job {

// The client's installation folder (`appDir` + "..\") as a full path with its
// trailing backslash, so that the journal names plain paths.
std::wstring InstallationFolderOf(const std::wstring& appDir);

// What was done and left alone, a line each, for the diagnostic log.
std::vector<std::wstring> RecoverInterruptedInstall(const std::wstring& installation);

// Removes the files of the updater's temporary names from its own folder
// `appDir` and its language folder: an updater that replaced itself leaves
// its old executable there, kept aside, since a running image cannot be
// removed. Only once the journal is gone, since until then such a file may be
// one the journal puts back. A line for the diagnostic log per file removed.
std::vector<std::wstring> RemoveUpdaterLeftovers(const std::wstring& appDir);

}  // namespace orv::job
