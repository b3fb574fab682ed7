/*
 * Takes values out of a parsed manifest by two routes that follow the same rules: one returns
 * strings of its own, the other returns views into the tree and joins text only where an element
 * holds several parts. For an entry's value, three outcomes stay apart: a missing element is empty
 * text, a readable one is its trimmed text, and one holding anything but text or CDATA is nullopt.
 * Finding several children in one walk serves callers that read many entries.
 */
#include "manifest/manifest_reader.h"

#include <algorithm>

#include "base/text_rules.h"
#include "base/xml_chars.h"

namespace orv::manifest {

// CDATA is not whitespace here even when it holds only blanks, so StructEntries counts it as an
// entry. A text node without characters passes, because all_of holds for an empty range.
bool IsWhitespaceText(xml::Node node) {
  if (node.Kind() != xml::NodeKind::kText) return false;
  const std::wstring_view text = node.Value();
  return std::all_of(text.begin(), text.end(), xml::IsXmlWhitespace);
}

std::optional<xml::Node> FindChild(xml::Node parent, std::wstring_view name) {
  return parent.FirstChildElement(name);
}

std::optional<std::wstring> ElementText(xml::Node element) {
  std::wstring text;
  for (size_t i = 0; i < element.ChildCount(); ++i) {
    const xml::Node child = element.Child(i);
    // One foreign node spoils the whole element instead of being passed over: "1.", a comment and
    // "2" give nullopt, not "1.2".
    if (child.Kind() != xml::NodeKind::kText && child.Kind() != xml::NodeKind::kCData) return std::nullopt;
    text += child.Value();
  }
  return text;
}

std::optional<std::wstring_view> ElementTextView(xml::Node element, JoinedTexts& joined) {
  const size_t count = element.ChildCount();
  if (count == 0) return std::wstring_view();
  if (count == 1) {
    const xml::Node child = element.Child(0);
    if (child.Kind() != xml::NodeKind::kText && child.Kind() != xml::NodeKind::kCData) return std::nullopt;
    return child.Value();
  }
  // Only several parts need storage: text "1." followed by CDATA "2" becomes "1.2", which stands
  // nowhere in the tree in one piece.
  std::optional<std::wstring> text = ElementText(element);
  if (!text) return std::nullopt;
  return joined.Keep(std::move(*text));
}

void FindChildren(xml::Node parent, std::span<const std::wstring_view> names,
                  std::span<std::optional<xml::Node>> found) {
  // Cleared first because the loop takes a filled place as a name already found; a value left from
  // an earlier call would hide this parent's child.
  for (std::optional<xml::Node>& place : found) place.reset();
  // Counts the names still open, so the walk ends at the child that fills the last one.
  size_t missing = names.size();
  for (size_t i = 0; i < parent.ChildCount() && missing > 0; ++i) {
    const xml::Node child = parent.Child(i);
    if (!child.IsElement()) continue;
    const std::wstring_view name = child.Name();
    for (size_t k = 0; k < names.size(); ++k) {
      // A second child of the same name meets a filled place and is ignored, which keeps the
      // first, as FindChild does.
      if (!found[k] && names[k] == name) {
        found[k] = child;
        --missing;
        break;
      }
    }
  }
}

std::vector<xml::Node> StructEntries(xml::Node structElement) {
  std::vector<xml::Node> entries;
  entries.reserve(structElement.ChildCount());
  for (size_t i = 0; i < structElement.ChildCount(); ++i) {
    const xml::Node child = structElement.Child(i);
    if (!IsWhitespaceText(child)) entries.push_back(child);
  }
  return entries;
}

std::optional<std::wstring> ReadEntryValue(xml::Node entry, std::wstring_view name) {
  const std::optional<xml::Node> element = FindChild(entry, name);
  if (!element) return std::wstring();
  const std::optional<std::wstring> text = ElementText(*element);
  if (!text) return std::nullopt;
  return Trim(*text);
}

std::optional<std::wstring_view> EntryValueView(const std::optional<xml::Node>& element, JoinedTexts& joined) {
  if (!element) return std::wstring_view();
  const std::optional<std::wstring_view> text = ElementTextView(*element, joined);
  if (!text) return std::nullopt;
  return TrimView(*text);
}

std::optional<ManifestEntry> ReadEntry(xml::Node entry) {
  ManifestEntry values;
  const std::pair<std::wstring_view, std::wstring*> fields[] = {
      {kFileName, &values.fileName},       {kPlugName, &values.plugName},   {kInstruction, &values.instruction},
      {kCreateDate, &values.createDate},   {kUpdateDate, &values.updateDate}, {kVersion, &values.version},
      {kPlugType, &values.plugType},       {kPlugFileType, &values.plugFileType}, {kDir, &values.dir},
      {kDownAddress, &values.downAddress},
  };
  for (const auto& [name, value] : fields) {
    std::optional<std::wstring> text = ReadEntryValue(entry, name);
    // One unreadable element gives up the entry, and the values read so far go with it.
    if (!text) return std::nullopt;
    *value = std::move(*text);
  }
  // Read outside the loop because an unreadable size or sha256 must not cost the entry; it counts
  // as absent.
  values.size = ReadEntryValue(entry, kSize).value_or(std::wstring());
  values.sha256 = ReadEntryValue(entry, kSha256).value_or(std::wstring());
  return values;
}

}  // namespace orv::manifest
