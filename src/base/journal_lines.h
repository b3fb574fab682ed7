// The lines of the updater's journal (Orv_Update.journal): what a run is about
// to do beside the client's files, written before it does it, so that the next
// start can finish or undo whatever a killed run left. One line a step, UTF-8,
// "<step> TAB <path> [TAB <path>]" ending in CR LF. A line without a step
// (older journals) names a temporary file. Platform-free.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

enum class JournalStep {
  kTemporary,    // a temporary file of the updater's: path
  kNewFolder,    // a folder the install creates: path
  kKeptAside,    // an installed file kept aside under a temporary name: path, aside
  kNewFile,      // a file the install puts where there was none: path
  kRecordReady,  // the new version record waits, whole, in a temporary: path (the temporary)
  kCommitted,    // the record is in place: the release is installed
};

struct JournalLine {
  JournalStep step = JournalStep::kTemporary;
  std::wstring path;
  std::wstring aside;  // kKeptAside only

  bool operator==(const JournalLine&) const = default;
};

// One line, with its CR LF.
std::string FormatJournalLine(const JournalLine& line);

// Every line that can be read, in order; unreadable lines are left out.
std::vector<JournalLine> ParseJournal(std::string_view bytes);

// Whether the install the lines describe reached its record: a kCommitted line,
// or a kRecordReady line whose temporary is gone (renamed into place; the
// kill came before the kCommitted line).
bool InstallReachedRecord(const std::vector<JournalLine>& lines,
                          const std::function<bool(const std::wstring&)>& fileExists);

}  // namespace orv
