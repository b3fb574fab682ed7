// The journal reader fed any bytes: it never crashes, and every line it reads
// is written back by FormatJournalLine as a line that reads back the same, so
// that what a run notes is what the next start finds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/journal_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t unreadable = 0;
  const std::vector<orv::JournalLine> lines = orv::ParseJournal(bytes, &unreadable);
  std::string written;
  for (const orv::JournalLine& line : lines) {
    const std::string one = orv::FormatJournalLine(line);
    size_t again = 0;
    const std::vector<orv::JournalLine> back = orv::ParseJournal(one, &again);
    if (back.size() != 1 || !(back[0] == line) || again != 0) std::abort();
    written += one;
  }
  size_t again = 0;
  if (orv::ParseJournal(written, &again) != lines || again != 0) std::abort();
  // What the recovery asks of the lines holds up on any of them.
  for (const std::wstring& install : orv::InstallsOf(lines)) {
    const std::vector<orv::JournalLine> own = orv::LinesOf(lines, install);
    if (own.empty()) std::abort();
    orv::OutcomeOf(own, [](const std::wstring& path) { return path; });
    for (const orv::JournalLine& aside : orv::LastAsides(own)) {
      if (aside.step != orv::JournalStep::kKeptAside && aside.step != orv::JournalStep::kRetired) std::abort();
    }
  }
  return 0;
}
