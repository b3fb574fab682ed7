#include "manifest/canonical_text.h"

#include "base/text_rules.h"
#include "base/utf.h"
#include "base/whole_number.h"
#include "manifest/manifest_reader.h"

namespace orv::manifest {
namespace {

constexpr char kFirstLine[] = "orv-manifest-1\n";

// The trimmed text of `parent`'s element `name` ("" when absent); nullopt when
// it cannot be read or holds a TAB or line break, which the text cannot carry.
std::optional<std::wstring> SignableValue(xml::Node parent, std::wstring_view name) {
  std::wstring value;
  if (const std::optional<xml::Node> element = FindChild(parent, name)) {
    const std::optional<std::wstring> text = ElementText(*element);
    if (!text) return std::nullopt;
    value = Trim(*text);
  }
  if (value.find_first_of(L"\t\r\n") != std::wstring::npos) return std::nullopt;
  return value;
}

SignedContentReading Refusal(std::wstring why) { return {std::nullopt, std::move(why)}; }

}  // namespace

SignedContentReading ReadSignedContent(const xml::Document& document) {
  const std::optional<xml::Node> root = FindChild(document.Top(), kRootNode);
  if (!root) return Refusal(L"the manifest has no RootNode");
  SignedContent content;
  const std::pair<std::wstring_view, std::wstring*> heads[] = {{kSequence, &content.sequence},
                                                               {kMainVersion, &content.mainVersion}};
  for (const auto& [name, value] : heads) {
    std::optional<std::wstring> text = SignableValue(*root, name);
    if (!text) return Refusal(L"the " + std::wstring(name) + L" cannot be signed");
    *value = std::move(*text);
  }
  if (const std::optional<xml::Node> files = FindChild(*root, kStruct)) {
    const std::vector<xml::Node> children = StructEntries(*files);
    content.entries.reserve(children.size());
    for (const xml::Node child : children) {
      SignedEntry entry;
      if (child.IsElement()) {
        const std::pair<std::wstring_view, std::wstring*> values[] = {
            {kFileName, &entry.fileName},       {kDir, &entry.dir},   {kVersion, &entry.version},
            {kDownAddress, &entry.downAddress}, {kSize, &entry.size}, {kSha256, &entry.sha256}};
        for (const auto& [name, value] : values) {
          std::optional<std::wstring> text = SignableValue(child, name);
          if (!text) {
            return Refusal(L"entry " + std::to_wstring(content.entries.size() + 1) + L": its " + std::wstring(name) +
                           L" cannot be signed");
          }
          *value = std::move(*text);
        }
      }
      content.entries.push_back(std::move(entry));
    }
  }
  return {std::move(content), {}};
}

std::string CanonicalTextOf(const SignedContent& content) {
  std::wstring text = content.sequence + L"\n" + content.mainVersion + L"\n";
  for (const SignedEntry& e : content.entries) {
    text += e.fileName + L"\t" + e.dir + L"\t" + e.version + L"\t" + e.downAddress + L"\t" + e.size + L"\t" +
            e.sha256 + L"\n";
  }
  return kFirstLine + EncodeUtf8(text);
}

CanonicalText BuildCanonicalText(const xml::Document& document) {
  const SignedContentReading reading = ReadSignedContent(document);
  if (!reading.content) return {{}, reading.error};
  return {CanonicalTextOf(*reading.content), {}};
}

std::optional<std::uint64_t> ReadSequence(const xml::Document& document) {
  const std::optional<xml::Node> root = FindChild(document.Top(), kRootNode);
  if (!root) return std::nullopt;
  const std::optional<std::wstring> value = SignableValue(*root, kSequence);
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
