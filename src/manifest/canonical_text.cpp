#include "manifest/canonical_text.h"

#include <array>

#include "base/text_rules.h"
#include "base/utf.h"
#include "base/whole_number.h"

namespace orv::manifest {
namespace {

constexpr char kFirstLine[] = "orv-manifest-1\n";
// The pieces WriteCanonicalText hands out are flushed past this size.
constexpr size_t kPieceBytes = 60 * 1024;

// What a value cannot carry: the text separates values by TAB and lines by LF.
bool Signable(std::wstring_view value) { return value.find_first_of(L"\t\r\n") == std::wstring_view::npos; }

// The trimmed text of `element` ("" when absent); nullopt when it cannot be
// read or holds a TAB or line break.
std::optional<std::wstring_view> SignableValue(const std::optional<xml::Node>& element, JoinedTexts& joined) {
  const std::optional<std::wstring_view> value = EntryValueView(element, joined);
  if (!value || !Signable(*value)) return std::nullopt;
  return value;
}

SignedContentReading Refusal(std::wstring why) { return {std::nullopt, std::move(why)}; }

constexpr std::array<std::wstring_view, 6> kEntryValues = {kFileName, kDir, kVersion, kDownAddress, kSize, kSha256};

}  // namespace

SignedContentReading ReadSignedContent(const xml::Document& document) {
  const std::optional<xml::Node> root = FindChild(document.Top(), kRootNode);
  if (!root) return Refusal(L"the manifest has no RootNode");
  SignedContentReading reading{SignedContent{}, {}};
  SignedContent& content = *reading.content;
  const std::array<std::wstring_view, 3> heads = {kSequence, kMainVersion, kStruct};
  std::array<std::optional<xml::Node>, 3> found;
  FindChildren(*root, heads, found);
  std::wstring_view* const headValues[] = {&content.sequence, &content.mainVersion};
  for (size_t i = 0; i < 2; ++i) {
    const std::optional<std::wstring_view> value = SignableValue(found[i], content.joined);
    if (!value) return Refusal(L"the " + std::wstring(heads[i]) + L" cannot be signed");
    *headValues[i] = *value;
  }
  if (const std::optional<xml::Node> files = found[2]) {
    const std::vector<xml::Node> children = StructEntries(*files);
    content.entries.reserve(children.size());
    std::array<std::optional<xml::Node>, kEntryValues.size()> elements;
    for (const xml::Node child : children) {
      SignedEntry& entry = content.entries.emplace_back();
      if (!child.IsElement()) continue;
      FindChildren(child, kEntryValues, elements);
      std::wstring_view* const values[] = {&entry.fileName,    &entry.dir,  &entry.version,
                                           &entry.downAddress, &entry.size, &entry.sha256};
      for (size_t i = 0; i < kEntryValues.size(); ++i) {
        const std::optional<std::wstring_view> value = SignableValue(elements[i], content.joined);
        if (!value) {
          return Refusal(L"entry " + std::to_wstring(content.entries.size()) + L": its " +
                         std::wstring(kEntryValues[i]) + L" cannot be signed");
        }
        *values[i] = *value;
      }
    }
  }
  return reading;
}

void WriteCanonicalText(const SignedContent& content, const std::function<void(std::string_view)>& piece) {
  std::string buffer;
  buffer.reserve(kPieceBytes + 4096);
  const auto flushWhenFull = [&] {
    if (buffer.size() < kPieceBytes) return;
    piece(buffer);
    buffer.clear();
  };
  buffer += kFirstLine;
  AppendUtf8(buffer, content.sequence);
  buffer += '\n';
  AppendUtf8(buffer, content.mainVersion);
  buffer += '\n';
  for (const SignedEntry& e : content.entries) {
    for (const std::wstring_view value : {e.fileName, e.dir, e.version, e.downAddress, e.size}) {
      AppendUtf8(buffer, value);
      buffer += '\t';
    }
    AppendUtf8(buffer, e.sha256);
    buffer += '\n';
    flushWhenFull();
  }
  if (!buffer.empty()) piece(buffer);
}

std::string CanonicalTextOf(const SignedContent& content) {
  std::string text;
  WriteCanonicalText(content, [&text](std::string_view piece) { text += piece; });
  return text;
}

CanonicalText BuildCanonicalText(const xml::Document& document) {
  const SignedContentReading reading = ReadSignedContent(document);
  if (!reading.content) return {{}, reading.error};
  return {CanonicalTextOf(*reading.content), {}};
}

std::optional<std::uint64_t> ReadSequence(const xml::Document& document) {
  const std::optional<xml::Node> root = FindChild(document.Top(), kRootNode);
  if (!root) return std::nullopt;
  JoinedTexts joined;
  const std::optional<std::wstring_view> value = SignableValue(FindChild(*root, kSequence), joined);
  if (!value) return std::nullopt;
  return ReadWholeNumber(*value);
}

std::wstring ReadSignatureText(const xml::Document& document) {
  const std::optional<xml::Node> root = FindChild(document.Top(), kRootNode);
  if (!root) return std::wstring();
  const std::optional<xml::Node> signature = FindChild(*root, kSignature);
  if (!signature) return std::wstring();
  const std::optional<std::wstring> text = ElementText(*signature);
  return text ? Trim(*text) : std::wstring();
}

}  // namespace orv::manifest
