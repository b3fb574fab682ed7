#include "base/journal_lines.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/utf.h"

namespace orv {
namespace {

// What a step's line holds after its name.
enum Field : unsigned { kInstall = 1, kPath = 2, kAside = 4, kDigest = 8 };

struct StepForm {
  JournalStep step;
  std::string_view name;
  unsigned fields;
};

constexpr std::array<StepForm, 11> kForms = {{
    {JournalStep::kTemporary, "temp", kPath},
    {JournalStep::kBegin, "begin", kInstall},
    {JournalStep::kNewFolder, "folder", kInstall | kPath},
    {JournalStep::kKeptAside, "aside", kInstall | kPath | kAside},
    {JournalStep::kRetired, "retired", kInstall | kPath | kAside},
    {JournalStep::kLeftFolder, "leftfolder", kInstall | kPath},
    {JournalStep::kNewFile, "new", kInstall | kPath},
    {JournalStep::kRecordReady, "record", kInstall | kPath | kDigest},
    {JournalStep::kCommitted, "committed", kInstall},
    {JournalStep::kRolledBack, "rollback", kInstall},
    {JournalStep::kSettled, "settled", kInstall},
}};

const StepForm& FormOf(JournalStep step) {
  for (const StepForm& form : kForms) {
    if (form.step == step) return form;
  }
  return kForms[0];
}

size_t FieldCount(unsigned fields) {
  return ((fields & kInstall) != 0) + ((fields & kPath) != 0) + ((fields & kAside) != 0) + ((fields & kDigest) != 0);
}

// Splits at TABs.
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

bool IsLowerHex(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); }

// A path: UTF-8, not empty, no control characters (no file name holds one).
std::optional<std::wstring> PathField(std::string_view bytes) {
  std::optional<std::wstring> path = DecodeUtf8(bytes);
  if (!path || path->empty()) return std::nullopt;
  if (std::any_of(path->begin(), path->end(), [](wchar_t c) { return c < 0x20 || c == 0x7f; })) return std::nullopt;
  return path;
}

// The install an older journal's steps belong to: it held one at a time, and
// its steps named no install. No identity this updater makes is this short.
constexpr std::wstring_view kOlderInstall = L"0";

// An older journal's step: "aside P A", "new P", "folder P", "record T" (the
// record's temporary: its absence said the record was in place, which an
// empty digest says here too) and "committed" with an empty field.
bool ReadOlderStep(const StepForm& form, const std::vector<std::string_view>& fields, JournalLine& line) {
  line = {form.step, std::wstring(kOlderInstall), {}, {}, {}};
  switch (form.step) {
    case JournalStep::kCommitted:
      return fields.size() == 2 && fields[1].empty();
    case JournalStep::kKeptAside:
    case JournalStep::kNewFile:
    case JournalStep::kNewFolder:
    case JournalStep::kRecordReady: {
      const size_t wanted = form.step == JournalStep::kKeptAside ? 3 : 2;
      // Its paths were full paths, never an identity.
      if (fields.size() != wanted || fields[1].find('\\') == std::string_view::npos) return false;
      std::optional<std::wstring> path = PathField(fields[1]);
      if (!path) return false;
      line.path = std::move(*path);
      if (wanted == 3) {
        std::optional<std::wstring> aside = PathField(fields[2]);
        if (!aside) return false;
        line.aside = std::move(*aside);
      }
      return true;
    }
    default:
      return false;
  }
}

bool ReadLine(std::string_view text, JournalLine& line) {
  const std::vector<std::string_view> fields = Split(text);
  if (fields.size() == 1) {
    // An older journal: a temporary's path alone.
    const std::optional<std::wstring> path = PathField(fields[0]);
    if (!path) return false;
    line = {JournalStep::kTemporary, {}, *path, {}, {}};
    return true;
  }
  const auto form = std::find_if(kForms.begin(), kForms.end(), [&](const StepForm& f) { return f.name == fields[0]; });
  if (form == kForms.end()) return false;
  if (fields.size() != 1 + FieldCount(form->fields) || (form->step == JournalStep::kCommitted && fields[1].empty())) {
    return ReadOlderStep(*form, fields, line);
  }
  line = {form->step, {}, {}, {}, {}};
  size_t next = 1;
  if (form->fields & kInstall) {
    const std::optional<std::wstring> install = DecodeUtf8(fields[next++]);
    if (!install || !IsInstallIdentity(*install)) return false;
    line.install = *install;
  }
  for (const auto& [flag, target] : {std::pair{kPath, &line.path}, std::pair{kAside, &line.aside}}) {
    if (!(form->fields & flag)) continue;
    std::optional<std::wstring> path = PathField(fields[next++]);
    if (!path) return false;
    *target = std::move(*path);
  }
  if (form->fields & kDigest) {
    const std::optional<std::wstring> digest = DecodeUtf8(fields[next++]);
    // Never empty here: an empty digest would match a record that is missing.
    if (!digest || digest->size() != 64 || !std::all_of(digest->begin(), digest->end(), IsLowerHex)) {
      return false;
    }
    line.digest = *digest;
  }
  return true;
}

}  // namespace

bool IsInstallIdentity(std::wstring_view text) {
  return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), IsLowerHex);
}

std::string FormatJournalLine(const JournalLine& line) {
  const StepForm& form = FormOf(line.step);
  std::string text(form.name);
  const auto add = [&text](std::wstring_view field) {
    text += '\t';
    AppendUtf8(text, field);
  };
  // An older journal's record line has no digest, and a record line without
  // one is refused in the current form: it is written back in its own form.
  if (line.step == JournalStep::kRecordReady && line.install == kOlderInstall && line.digest.empty()) {
    add(line.path);
    text += "\r\n";
    return text;
  }
  if (form.fields & kInstall) add(line.install);
  if (form.fields & kPath) add(line.path);
  if (form.fields & kAside) add(line.aside);
  if (form.fields & kDigest) add(line.digest);
  text += "\r\n";
  return text;
}

std::vector<JournalLine> ParseJournal(std::string_view bytes, size_t* unreadable) {
  std::vector<JournalLine> lines;
  if (unreadable) *unreadable = 0;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\n', start);
    // A line cut off part-way names a step that was never taken (each is noted
    // whole before it is taken), and maybe a path cut short: it is left out.
    if (end == std::string_view::npos) break;
    std::string_view text = bytes.substr(start, end - start);
    start = end + 1;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.empty()) continue;
    JournalLine line;
    if (ReadLine(text, line)) {
      lines.push_back(std::move(line));
    } else if (unreadable) {
      ++*unreadable;
    }
  }
  return lines;
}

std::vector<std::wstring> InstallsOf(const std::vector<JournalLine>& lines) {
  std::vector<std::wstring> installs;
  for (const JournalLine& line : lines) {
    if (line.install.empty() || std::find(installs.begin(), installs.end(), line.install) != installs.end()) continue;
    installs.push_back(line.install);
  }
  return installs;
}

std::vector<JournalLine> LinesOf(const std::vector<JournalLine>& lines, std::wstring_view install) {
  std::vector<JournalLine> own;
  for (const JournalLine& line : lines) {
    if (!install.empty() && line.install == install) own.push_back(line);
  }
  return own;
}

std::vector<JournalLine> LastAsides(const std::vector<JournalLine>& installLines) {
  std::vector<JournalLine> asides;
  for (const JournalLine& line : installLines) {
    if (line.step != JournalStep::kKeptAside && line.step != JournalStep::kRetired) continue;
    const auto same = std::find_if(asides.begin(), asides.end(), [&](const JournalLine& a) { return a.path == line.path; });
    if (same == asides.end()) {
      asides.push_back(line);
    } else {
      same->aside = line.aside;
    }
  }
  return asides;
}

}  // namespace orv
