// The lines of the updater's journal (Orv_Update.journal): what a run is about
// to do beside the client's files, written before it does it, so that the next
// start can finish or undo whatever a killed run left. One line a step, UTF-8,
// "<step> TAB <field> [TAB <field>...]" ending in CR LF.
//
// The journal is only ever appended to, and may hold several installs: each
// opens with a "begin" line carrying an identity of its own, and every step of
// it carries that identity, so that one install's lines never speak for
// another's. Temporaries ("temp") belong to no install. Older journals' lines
// are read too: a path alone names a temporary, and steps without an identity
// belong to the install "0" (such a journal held one install). Platform-free.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

enum class JournalStep {
  kTemporary,    // a temporary file of the updater's: path
  kBegin,        // an install opens: install
  kNewFolder,    // a folder the install creates: install, path
  kKeptAside,    // an installed file kept aside under a temporary name: install, path, aside
  kNewFile,      // a file the install puts where there was none: install, path
  // A file the release retires, kept aside as kKeptAside is and put back the
  // same way on an undo; once committed it is not missed at its place: install, path, aside.
  kRetired,
  kLeftFolder,   // a folder a retired file lies in, removed once committed when it is empty: install, path
  kRecordReady,  // the new version record is about to be renamed into place at path; digest is its SHA-256
  kCommitted,    // the record is in place: the release is installed (install)
  kRolledBack,   // the install is being undone; noted before anything is undone (install)
  kSettled,      // the install is finished or undone, nothing of it is left (install)
};

struct JournalLine {
  JournalStep step = JournalStep::kTemporary;
  std::wstring install;  // the install's identity: lower-case hex; empty for kTemporary
  std::wstring path;
  std::wstring aside;    // kKeptAside and kRetired only
  std::wstring digest;   // kRecordReady only: 64 lower-case hex digits (empty in an older journal)

  bool operator==(const JournalLine&) const = default;
};

// One line, with its CR LF.
std::string FormatJournalLine(const JournalLine& line);

// Every line that can be read, in order. A last line without its line end (a
// write cut short) is left out silently: its step was never taken. Any other
// line that cannot be read is left out and, with `unreadable`, counted there.
std::vector<JournalLine> ParseJournal(std::string_view bytes, size_t* unreadable = nullptr);

// True for an install identity: 1 to 64 lower-case hex digits.
bool IsInstallIdentity(std::wstring_view text);

// The installs the lines name, each once, in the order of their first line.
std::vector<std::wstring> InstallsOf(const std::vector<JournalLine>& lines);

// The lines of one install, in order.
std::vector<JournalLine> LinesOf(const std::vector<JournalLine>& lines, std::wstring_view install);

// What an install's own lines say of it.
enum class InstallOutcome {
  kSettled,      // finished or undone, with nothing left of it
  kCommitted,    // its record is in place: what it kept aside goes
  kUndo,         // it did not reach its record, or was being rolled back: it is undone
};

// `recordDigest(path)`: the SHA-256 (lower-case hex) of the file at `path`,
// empty when there is none. An install reached its record when it noted its
// commit, or when the record it was about to put in place is there, byte for
// byte (the digest noted before the rename) and it was not being rolled back.
// (An older journal's record line names the temporary, with no digest: its
// absence counts, as it did.)
template <typename RecordDigest>
InstallOutcome OutcomeOf(const std::vector<JournalLine>& installLines, const RecordDigest& recordDigest) {
  bool committed = false;
  bool rolledBack = false;
  const JournalLine* record = nullptr;
  for (const JournalLine& line : installLines) {
    if (line.step == JournalStep::kSettled) return InstallOutcome::kSettled;
    if (line.step == JournalStep::kCommitted) committed = true;
    if (line.step == JournalStep::kRolledBack) rolledBack = true;
    if (line.step == JournalStep::kRecordReady) record = &line;
  }
  // A roll-back is only ever begun on an install that has not committed.
  if (rolledBack) return InstallOutcome::kUndo;
  if (committed) return InstallOutcome::kCommitted;
  // The record line is noted once every file is in place; the digest tells
  // the new record from the old one, whatever else is there or missing.
  if (record && recordDigest(record->path) == record->digest) return InstallOutcome::kCommitted;
  return InstallOutcome::kUndo;
}

// For each path the install kept aside or retired, the aside it noted last (the one it
// used: a taken name makes it note another before it tries that), in the
// order of those lines.
std::vector<JournalLine> LastAsides(const std::vector<JournalLine>& installLines);

}  // namespace orv
