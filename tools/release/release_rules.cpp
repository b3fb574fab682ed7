/*
 * Tests a parsed manifest against the rules for a release and gathers each breach as a line of
 * text. CheckReleaseRules finds the root, then looks at the sequence, the listed entries and the
 * retired values, passing one shared list of problems to CheckEntry and CheckRetired, which append
 * to it. A breach does not end the run, so one report covers the whole manifest; only a missing
 * root returns early.
 */
#include "release/release_rules.h"

#include <algorithm>

#include "base/whole_number.h"
#include "manifest/block_map_values.h"
#include "manifest/canonical_text.h"
#include "manifest/manifest_reader.h"
#include "manifest/retired_files.h"
#include "release/compressed_forms_check.h"
#include "release/release_names.h"

namespace orv::release {
namespace {

std::wstring Describe(size_t index, const manifest::ManifestEntry& entry) {
  return L"entry " + std::to_wstring(index) + L" (" + entry.dir + entry.fileName + L")";
}

void CheckEntry(xml::Node node, size_t index, std::vector<std::wstring>& problems) {
  using namespace manifest;
  const std::optional<ManifestEntry> entry = ReadEntry(node);
  const std::optional<std::wstring> size = ReadEntryValue(node, kSize);
  const std::optional<std::wstring> sha256 = ReadEntryValue(node, kSha256);
  // An entry with an unreadable value gets this one problem and no further tests, because the code
  // below dereferences all three. An empty value was read, and is judged below.
  if (!entry || !size || !sha256) {
    problems.push_back(L"entry " + std::to_wstring(index) + L" cannot be read");
    return;
  }
  const std::wstring where = Describe(index, *entry);
  if (const std::optional<std::wstring> refusal = RefusePlace(entry->fileName, entry->dir)) {
    problems.push_back(where + L" " + *refusal);
  }
  // Decides whether empty size and sha256 values are a problem. An entry without a name or an
  // address, or one naming the updater's executable, may leave them empty.
  const bool installed = !entry->fileName.empty() && !entry->downAddress.empty() && !IsUpdaterExecutable(entry->fileName);
  // A value that is present must be well formed in any entry; an empty one counts only when
  // installed is true. So size "12x" is reported even without an address, while an empty size
  // there is not.
  if (!size->empty() ? !IsSizeText(*size) : installed) {
    problems.push_back(where + L": size must be the file's length in bytes");
  }
  if (!sha256->empty() ? !IsSha256Text(*sha256) : installed) {
    problems.push_back(where + L": sha256 must be 64 lower-case hexadecimal digits");
  }
  const std::optional<std::wstring> map = ReadEntryValue(node, kBlockMap);
  const std::optional<std::wstring> mapSize = ReadEntryValue(node, kBlockMapSize);
  const std::optional<std::wstring> mapSha256 = ReadEntryValue(node, kBlockMapSha256);
  // At most one block map problem is reported per entry. The digest's spelling comes last, and
  // only when the reading gave values, so an entry that names no block map passes.
  if (!map || !mapSize || !mapSha256) {
    problems.push_back(where + L": its block map values cannot be read");
  } else if (const BlockMapValuesReading reading = ReadBlockMapValues(*map, *mapSize, *mapSha256);
             !reading.problem.empty()) {
    problems.push_back(where + L": " + reading.problem);
  } else if (reading.values && !IsSha256Text(*mapSha256)) {
    problems.push_back(where + L": blockmapsha256 must be 64 lower-case hexadecimal digits");
  }
  std::vector<std::pair<std::wstring, std::wstring>> texts;
  if (const TransferFormsReading forms = ReadEntryTransferForms(node, texts); !forms.problem.empty()) {
    problems.push_back(where + L": " + forms.problem);
  }
}

// The updater refuses a whole release over one retired value it cannot read.
void CheckRetired(xml::Node root, std::vector<std::wstring>& problems) {
  using namespace manifest;
  for (size_t i = 0; i < root.ChildCount(); ++i) {
    const xml::Node child = root.Child(i);
    if (!child.IsElement() || child.Name() != kRetired) continue;
    const std::optional<std::wstring> text = ElementText(child);
    // Text that cannot be read is treated like a value that cannot be parsed, and appears in the
    // message as empty quotes.
    const std::optional<RetiredFile> retired = text ? ReadRetiredValue(*text) : std::nullopt;
    if (!retired) {
      problems.push_back(L"retired \"" + text.value_or(L"") +
                         L"\" must be the retired version's SHA-256, a space and the file's place");
    } else if (const std::optional<std::wstring> refusal = RefusePlace(retired->fileName, retired->dir)) {
      problems.push_back(L"retired \"" + retired->dir + retired->fileName + L"\" " + *refusal);
    }
  }
}

}  // namespace

bool IsSequenceText(std::wstring_view text) { return ReadWholeNumber(text).has_value(); }
bool IsSizeText(std::wstring_view text) { return ReadWholeNumber(text).has_value(); }

// Upper-case digits fail here, because verify compares a file's digest with this text without
// folding case.
bool IsSha256Text(std::wstring_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); });
}

RuleReport CheckReleaseRules(const xml::Document& document) {
  using namespace manifest;
  RuleReport report;
  const std::optional<xml::Node> root = FindChild(document.Top(), kRootNode);
  if (!root) {
    report.problems.push_back(L"the manifest has no RootNode");
    return report;
  }
  if (const std::optional<xml::Node> sequence = FindChild(*root, kSequence)) {
    if (!ReadSequence(document)) report.problems.push_back(L"sequence must be a whole number below 2^50");
  } else {
    // The updater refuses a signed release without one: an older release could
    // not be told from a newer one.
    report.problems.push_back(L"the manifest has no sequence");
  }
  if (const std::optional<xml::Node> files = FindChild(*root, kStruct)) {
    size_t index = 0;
    for (const xml::Node entry : StructEntries(*files)) {
      // Counts from 1 and before the element test, as verify does, so both commands give an entry
      // the same number.
      ++index;
      if (entry.IsElement()) CheckEntry(entry, index, report.problems);
    }
  }
  CheckRetired(*root, report.problems);
  return report;
}

}  // namespace orv::release
