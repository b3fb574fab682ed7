#include "manifest/canonical_text.h"

#include "base/text_rules.h"
#include "base/utf.h"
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

}  // namespace

CanonicalText BuildCanonicalText(const xml::Document& document) {
  const std::optional<xml::Node> root = FindChild(document.Top(), kRootNode);
  if (!root) return {{}, L"the manifest has no RootNode"};
  std::wstring text;
  for (const std::wstring_view name : {kSequence, kMainVersion}) {
    const std::optional<std::wstring> value = SignableValue(*root, name);
    if (!value) return {{}, L"the " + std::wstring(name) + L" cannot be signed"};
    text += *value + L"\n";
  }
  if (const std::optional<xml::Node> files = FindChild(*root, kStruct)) {
    size_t index = 0;
    for (const xml::Node entry : StructEntries(*files)) {
      ++index;
      const std::wstring_view names[] = {kFileName, kDir, kVersion, kDownAddress, kSize, kSha256};
      for (size_t i = 0; i < std::size(names); ++i) {
        // A child that is no element lacks every element.
        std::optional<std::wstring> value = std::wstring();
        if (entry.IsElement()) value = SignableValue(entry, names[i]);
        if (!value) {
          return {{}, L"entry " + std::to_wstring(index) + L": its " + std::wstring(names[i]) + L" cannot be signed"};
        }
        text += *value;
        text += i + 1 < std::size(names) ? L"\t" : L"\n";
      }
    }
  }
  return {kFirstLine + EncodeUtf8(text), {}};
}

std::optional<unsigned long long> ReadSequence(const xml::Document& document) {
  const std::optional<xml::Node> root = FindChild(document.Top(), kRootNode);
  if (!root) return std::nullopt;
  const std::optional<std::wstring> value = SignableValue(*root, kSequence);
  if (!value || value->empty() || value->size() > 19) return std::nullopt;
  unsigned long long number = 0;
  for (wchar_t c : *value) {
    if (c < L'0' || c > L'9') return std::nullopt;
    number = number * 10 + static_cast<unsigned long long>(c - L'0');
  }
  return number;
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
