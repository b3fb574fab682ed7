/*
 * Writes journal steps as text lines, reads them back, and judges from the parsed lines whether an
 * install got as far as its record. Both directions go through one table of step names. When
 * reading, the bytes are cut into lines, each line into fields, and a line that breaks a rule is
 * dropped without stopping the rest.
 */
#include "base/journal_lines.h"

#include <array>

#include "base/utf.h"

namespace orv {
namespace {

struct StepName {
  JournalStep step;
  std::string_view name;
};

// These names are what stands in the journal: after renaming one, lines written under the old name
// are no longer recognised. Every step needs an entry, because NameOf falls back to "temp".
constexpr std::array<StepName, 6> kStepNames = {{
    {JournalStep::kTemporary, "temp"},
    {JournalStep::kNewFolder, "folder"},
    {JournalStep::kKeptAside, "aside"},
    {JournalStep::kNewFile, "new"},
    {JournalStep::kRecordReady, "record"},
    {JournalStep::kCommitted, "committed"},
}};

std::string_view NameOf(JournalStep step) {
  for (const StepName& entry : kStepNames) {
    if (entry.step == step) return entry.name;
  }
  return "temp";
}

// Splits at TABs.
std::vector<std::string_view> Fields(std::string_view line) {
  // Holds at least one field even for an empty line, and a trailing TAB adds an empty last one.
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

bool ReadLine(std::string_view text, JournalLine& line) {
  const std::vector<std::string_view> fields = Fields(text);
  if (fields.size() == 1) {
    // An older journal: a temporary's path alone.
    const std::optional<std::wstring> path = DecodeUtf8(fields[0]);
    if (!path || path->empty()) return false;
    line = {JournalStep::kTemporary, *path, {}};
    return true;
  }
  const StepName* named = nullptr;
  for (const StepName& entry : kStepNames) {
    if (entry.name == fields[0]) named = &entry;
  }
  if (!named) return false;
  line.step = named->step;
  // The commit mark also has two fields, since FormatJournalLine writes the TAB before its empty
  // path.
  const size_t wanted = line.step == JournalStep::kKeptAside ? 3 : 2;
  if (fields.size() != wanted) return false;
  const std::optional<std::wstring> path = DecodeUtf8(fields[1]);
  if (!path) return false;
  line.path = *path;
  line.aside.clear();
  if (wanted == 3) {
    const std::optional<std::wstring> aside = DecodeUtf8(fields[2]);
    if (!aside || aside->empty()) return false;
    line.aside = *aside;
  }
  // Only the commit mark names nothing.
  return line.step == JournalStep::kCommitted || !line.path.empty();
}

}  // namespace

std::string FormatJournalLine(const JournalLine& line) {
  std::string text(NameOf(line.step));
  text += '\t';
  AppendUtf8(text, line.path);
  if (line.step == JournalStep::kKeptAside) {
    text += '\t';
    AppendUtf8(text, line.aside);
  }
  text += "\r\n";
  return text;
}

std::vector<JournalLine> ParseJournal(std::string_view bytes) {
  std::vector<JournalLine> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\n', start);
    // A line cut off part-way names a step that was never taken (each is noted
    // whole before it is taken), and maybe a path cut short: it is left out.
    if (end == std::string_view::npos) break;
    std::string_view text = bytes.substr(start, end - start);
    start = end + 1;
    // The search is for LF alone, so the CR of the pair is still at the end here.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.empty()) continue;
    JournalLine line;
    if (ReadLine(text, line)) lines.push_back(std::move(line));
  }
  return lines;
}

bool InstallReachedRecord(const std::vector<JournalLine>& lines,
                          const std::function<bool(const std::wstring&)>& fileExists) {
  for (const JournalLine& line : lines) {
    if (line.step == JournalStep::kCommitted) return true;
    // A temporary that still exists does not settle the matter: the loop goes on, as a later line
    // may be the commit mark.
    if (line.step == JournalStep::kRecordReady && !fileExists(line.path)) return true;
  }
  return false;
}

}  // namespace orv
