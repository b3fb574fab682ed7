// The updater's journal (Orv_Update.journal in its own folder): every file it
// is about to create or change beside the client's files is noted there first
// (see base/journal_lines.h), so that the next start can finish or undo what a
// killed run left. Temporary files (a copy on its way to replace an installed
// file, a new version record) and an install's steps are noted here.
// Process-wide; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/journal_lines.h"

namespace orv::win {

// The journal's path; empty keeps no journal (temporaries are still made and removed).
void SetTempJournal(std::wstring journalPath);
// The path set, or empty.
std::wstring TempJournalPath();

// A new, empty file in `folder` (with its trailing separator) named
// orv~<process>_<n>_<run>.tmp, noted in the journal first. Empty on failure.
// <run> is 16 random hex digits drawn once per process, so that a name never
// comes back in another run, whatever its process id. A name with "~" and a
// digit is one no release may give a client file.
std::wstring CreateJournaledTempFile(const std::wstring& folder);

// A name of the same pattern in `folder` that this process has not given out
// before, for a file to be renamed to; nothing is created, noted or looked up
// (a rename that must not replace anything finds out whether it is taken).
std::wstring NewTempName(const std::wstring& folder);

// True for a name CreateJournaledTempFile makes (the last part of a path), or
// one an older updater made (orv~<process>_<n>.tmp).
bool IsUpdaterTempName(std::wstring_view fileName);

// A new install identity for the journal: 32 random lower-case hex digits.
std::wstring NewInstallIdentity();

// Appends `lines` in one write and, with `flush`, waits until they are on the
// disk. True without a journal; false when they could not be written.
bool NoteInJournal(const std::vector<JournalLine>& lines, bool flush);

// The journal's bytes; nullopt when there is none.
std::optional<std::string> ReadTempJournal();
// Deletes the journal.
void RemoveTempJournal();
// The journal rewritten to hold `lines` alone, when it still holds exactly
// `bytes` (what its reader saw): written whole beside it and renamed over it,
// so that a kill leaves one or the other. False when it holds something else
// or cannot be rewritten; it is unchanged then.
bool ReplaceTempJournal(std::string_view bytes, const std::vector<JournalLine>& lines);

}  // namespace orv::win
