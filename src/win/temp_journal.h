// Temporary files that the updater creates beside the client's files (a copy
// on its way to replace an installed file, a new local version record) are
// noted in a journal in the updater's own folder before they are created, so
// that a run that is killed leaves nothing the next start cannot find.
// Process-wide; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv::win {

// The journal's path; empty keeps no journal (temporaries are still made and removed).
void SetTempJournal(std::wstring journalPath);

// A new, empty file in `folder` (with its trailing separator) named
// orv~<process>_<n>.tmp, noted in the journal first. Empty on failure. A name
// with "~" and a digit is one no release may give a client file.
std::wstring CreateJournaledTempFile(const std::wstring& folder);

// True for a name CreateJournaledTempFile makes (the last part of a path).
bool IsUpdaterTempName(std::wstring_view fileName);

// Removes every temporary the journal names that still exists, then the
// journal itself; gives the paths it removed. Only names of the updater's own
// pattern are ever removed, whatever the journal holds.
std::vector<std::wstring> CleanUpTempJournal();

}  // namespace orv::win
