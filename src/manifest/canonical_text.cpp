#include "manifest/canonical_text.h"

#include <algorithm>
#include <array>

#include "base/sha256.h"
#include "base/text_rules.h"
#include "base/utf.h"
#include "base/whole_number.h"
#include "manifest/transfer_forms.h"

namespace orv::manifest {
namespace {

constexpr char kSixValuesFirstLine[] = "orv-manifest-1\n";
constexpr char kEveryElementFirstLine[] = "orv-manifest-2\n";
// The pieces WriteCanonicalText hands out are flushed past this size.
constexpr size_t kPieceBytes = 60 * 1024;

// What a value of the older form cannot carry: that text separates values by
// TAB and lines by LF, unescaped.
bool Signable(std::wstring_view value) { return value.find_first_of(L"\t\r\n") == std::wstring_view::npos; }

// The trimmed text of `element` ("" when absent); nullopt when it cannot be
// read, or in the older form holds a TAB or line break.
std::optional<std::wstring_view> TrimmedValue(const std::optional<xml::Node>& element, CanonicalForm form,
                                              JoinedTexts& joined) {
  const std::optional<std::wstring_view> value = EntryValueView(element, joined);
  if (!value || (form == CanonicalForm::kSixValues && !Signable(*value))) return std::nullopt;
  return value;
}

SignedContentReading Refusal(std::wstring why) { return {std::nullopt, std::move(why)}; }

constexpr std::array<std::wstring_view, 6> kEntryValues = {kFileName, kDir, kVersion, kDownAddress, kSize, kSha256};
constexpr std::array<std::wstring_view, 3> kBlockMapValues = {kBlockMap, kBlockMapSize, kBlockMapSha256};

// The six values of `child` (and in the form of every element its block
// map's three) into `entry`; empty when they can be read, else why not,
// `where` naming the entry.
std::wstring ReadEntryValues(xml::Node child, SignedEntry& entry, SignedContent& content, const std::wstring& where) {
  std::array<std::optional<xml::Node>, kEntryValues.size()> elements;
  FindChildren(child, kEntryValues, elements);
  std::wstring_view* const values[] = {&entry.fileName,    &entry.dir,  &entry.version,
                                       &entry.downAddress, &entry.size, &entry.sha256};
  for (size_t i = 0; i < kEntryValues.size(); ++i) {
    const std::optional<std::wstring_view> value = TrimmedValue(elements[i], content.form, content.joined);
    if (!value) return where + L": its " + std::wstring(kEntryValues[i]) + L" cannot be signed";
    *values[i] = *value;
  }
  if (content.form != CanonicalForm::kEveryElement) return {};
  std::array<std::optional<xml::Node>, kBlockMapValues.size()> mapElements;
  FindChildren(child, kBlockMapValues, mapElements);
  std::wstring_view* const mapValues[] = {&entry.blockMap, &entry.blockMapSize, &entry.blockMapSha256};
  for (size_t i = 0; i < kBlockMapValues.size(); ++i) {
    const std::optional<std::wstring_view> value = TrimmedValue(mapElements[i], content.form, content.joined);
    if (!value) return where + L": its " + std::wstring(kBlockMapValues[i]) + L" cannot be signed";
    *mapValues[i] = *value;
  }
  // Sized once: an entry of a release made with patches has a dozen of these.
  const auto isTransferForm = [](xml::Node element) {
    return element.IsElement() && IsTransferFormName(element.Name());
  };
  size_t transferForms = 0;
  for (size_t i = 0; i < child.ChildCount(); ++i) transferForms += isTransferForm(child.Child(i));
  entry.transferValues.reserve(transferForms);
  for (size_t i = 0; i < child.ChildCount(); ++i) {
    const xml::Node element = child.Child(i);
    if (!isTransferForm(element)) continue;
    const auto seen = [&](const auto& value) { return value.first == element.Name(); };
    if (std::any_of(entry.transferValues.begin(), entry.transferValues.end(), seen)) continue;
    const std::optional<std::wstring_view> value = TrimmedValue(element, content.form, content.joined);
    if (!value) return where + L": its " + std::wstring(element.Name()) + L" cannot be signed";
    entry.transferValues.emplace_back(element.Name(), *value);
  }
  return {};
}

// The updater's own release: its first `version` and its entries (children
// holding elements), as signed_elements.h walks them.
std::wstring ReadUpdaterSection(xml::Node section, SignedContent& content) {
  SignedUpdaterSection& updater = content.updater.emplace();
  const std::wstring where(kUpdaterSection);
  bool versionSeen = false;
  for (size_t i = 0; i < section.ChildCount(); ++i) {
    const xml::Node child = section.Child(i);
    if (!child.IsElement()) continue;
    bool holdsElement = false;
    for (size_t j = 0; j < child.ChildCount() && !holdsElement; ++j) holdsElement = child.Child(j).IsElement();
    if (holdsElement) {
      SignedEntry& entry = updater.files.emplace_back();
      const std::wstring error =
          ReadEntryValues(child, entry, content, where + L"'s entry " + std::to_wstring(updater.files.size()));
      if (!error.empty()) return error;
    } else if (child.Name() == kVersion && !versionSeen) {
      versionSeen = true;
      const std::optional<std::wstring_view> value = TrimmedValue(child, content.form, content.joined);
      if (!value) return where + L"'s version cannot be signed";
      updater.version = *value;
    }
  }
  return {};
}

// The sequence, the main version and the six values of every entry, trimmed,
// as the release uses them: the first element of each name, as every reader
// takes it; in the form of every element also the expiry and the updater's
// own release. Empty when they can be read, else why not. Without
// `keepEntries` the entries are read and judged the same but not kept.
std::wstring ReadReleaseValues(xml::Node root, SignedContent& content, bool keepEntries = true) {
  const std::array<std::wstring_view, 5> heads = {kSequence, kMainVersion, kStruct, kExpires, kUpdaterSection};
  std::array<std::optional<xml::Node>, 5> found;
  FindChildren(root, heads, found);
  std::wstring_view* const headValues[] = {&content.sequence, &content.mainVersion};
  for (size_t i = 0; i < 2; ++i) {
    const std::optional<std::wstring_view> value = TrimmedValue(found[i], content.form, content.joined);
    if (!value) return L"the " + std::wstring(heads[i]) + L" cannot be signed";
    *headValues[i] = *value;
  }
  if (content.form == CanonicalForm::kEveryElement) {
    if (found[3]) {
      const std::optional<std::wstring_view> value = TrimmedValue(found[3], content.form, content.joined);
      if (!value) return L"the " + std::wstring(kExpires) + L" cannot be signed";
      content.expires = *value;
    }
    if (found[4]) {
      if (std::wstring error = ReadUpdaterSection(*found[4], content); !error.empty()) return error;
    }
  }
  const std::optional<xml::Node> files = found[2];
  if (!files) return {};
  const std::vector<xml::Node> children = StructEntries(*files);
  if (keepEntries) content.entries.reserve(children.size());
  SignedEntry unkept;
  size_t index = 0;
  for (const xml::Node child : children) {
    ++index;
    SignedEntry& entry = keepEntries ? content.entries.emplace_back() : (unkept = SignedEntry{});
    if (!child.IsElement()) continue;  // only the older form gets here with one
    const std::wstring error = ReadEntryValues(child, entry, content, L"entry " + std::to_wstring(index));
    if (!error.empty()) return error;
  }
  return {};
}

// `value` in UTF-8 with the four characters that could end it escaped.
void AppendEscaped(std::string& out, std::wstring_view value) {
  size_t plain = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    const char* escape = nullptr;
    switch (value[i]) {
      case L'\\': escape = "\\\\"; break;
      case L'\t': escape = "\\t"; break;
      case L'\n': escape = "\\n"; break;
      case L'\r': escape = "\\r"; break;
      default: continue;
    }
    AppendUtf8(out, value.substr(plain, i - plain));
    out += escape;
    plain = i + 1;
  }
  AppendUtf8(out, value.substr(plain));
}

// The line of one signed element in the form of every element.
void AppendElementLine(std::string& buffer, const SignedElement& e) {
  switch (e.level) {
    case SignedElement::Level::kEntryList: AppendUtf8(buffer, e.name); break;
    case SignedElement::Level::kEntry:
      buffer += '\t';
      AppendUtf8(buffer, e.name);
      break;
    case SignedElement::Level::kEntryValue:
    case SignedElement::Level::kListValue:
    case SignedElement::Level::kRootValue:
      // A value line's leading TABs tell how deep it lies.
      if (e.level == SignedElement::Level::kEntryValue) buffer += "\t\t";
      if (e.level == SignedElement::Level::kListValue) buffer += '\t';
      AppendUtf8(buffer, e.name);
      buffer += '\t';
      AppendEscaped(buffer, e.value);
      break;
  }
  buffer += '\n';
}

void WriteEveryElement(const SignedContent& content, std::string& buffer, const std::function<void()>& flushWhenFull) {
  buffer += kEveryElementFirstLine;
  for (const SignedElement& e : content.elements) {
    AppendElementLine(buffer, e);
    flushWhenFull();
  }
}

// The canonical text hashed in pieces as its lines come.
class HashedText {
 public:
  HashedText() {
    buffer_.reserve(kPieceBytes + 4096);
    buffer_ += kEveryElementFirstLine;
  }
  void Add(std::string_view line) {
    buffer_ += line;
    if (buffer_.size() < kPieceBytes) return;
    hasher_.Add(buffer_);
    buffer_.clear();
  }
  std::string Finish() {
    hasher_.Add(buffer_);
    return hasher_.Finish();
  }

 private:
  std::string buffer_;
  Sha256Hasher hasher_;
};

void WriteSixValues(const SignedContent& content, std::string& buffer, const std::function<void()>& flushWhenFull) {
  buffer += kSixValuesFirstLine;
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
}

}  // namespace

SignedContentReading ReadSignedContent(const xml::Document& document, CanonicalForm form) {
  const std::optional<xml::Node> root = FindChild(document.Top(), kRootNode);
  if (!root) return Refusal(L"the manifest has no RootNode");
  SignedContentReading reading{SignedContent{}, {}};
  SignedContent& content = *reading.content;
  content.form = form;
  if (form == CanonicalForm::kEveryElement) {
    const std::wstring uncovered = ReadSignedElements(document, content.elements, content.joined);
    if (!uncovered.empty()) return Refusal(L"it holds " + uncovered + L", which no signature covers");
  }
  if (std::wstring error = ReadReleaseValues(*root, content); !error.empty()) return Refusal(std::move(error));
  return reading;
}

SignedContentReading ReadHashedSignedContent(const xml::Document& document, bool keepEntries) {
  const std::optional<xml::Node> root = FindChild(document.Top(), kRootNode);
  if (!root) return Refusal(L"the manifest has no RootNode");
  SignedContentReading reading{SignedContent{}, {}};
  SignedContent& content = *reading.content;
  content.form = CanonicalForm::kEveryElement;
  HashedText whole;
  HashedText withoutExpiry;
  bool expirySkipped = false;
  std::string line;
  const std::wstring uncovered = ReadSignedElements(
      document,
      [&](const SignedElement& e) {
        line.clear();
        AppendElementLine(line, e);
        whole.Add(line);
        // As a renewal is judged: the first expiry of RootNode left out.
        if (!expirySkipped && e.level == SignedElement::Level::kRootValue && e.name == kExpires) {
          expirySkipped = true;
          return;
        }
        withoutExpiry.Add(line);
      },
      content.joined);
  if (!uncovered.empty()) return Refusal(L"it holds " + uncovered + L", which no signature covers");
  if (std::wstring error = ReadReleaseValues(*root, content, keepEntries); !error.empty()) {
    return Refusal(std::move(error));
  }
  content.hashedDigest = whole.Finish();
  content.hashedDigestWithoutExpiry = withoutExpiry.Finish();
  return reading;
}

void WriteCanonicalText(const SignedContent& content, const std::function<void(std::string_view)>& piece) {
  std::string buffer;
  buffer.reserve(kPieceBytes + 4096);
  const std::function<void()> flushWhenFull = [&] {
    if (buffer.size() < kPieceBytes) return;
    piece(buffer);
    buffer.clear();
  };
  if (content.form == CanonicalForm::kEveryElement) {
    WriteEveryElement(content, buffer, flushWhenFull);
  } else {
    WriteSixValues(content, buffer, flushWhenFull);
  }
  if (!buffer.empty()) piece(buffer);
}

std::string CanonicalTextOf(const SignedContent& content) {
  std::string text;
  WriteCanonicalText(content, [&text](std::string_view piece) { text += piece; });
  return text;
}

CanonicalText BuildCanonicalText(const xml::Document& document, CanonicalForm form) {
  const SignedContentReading reading = ReadSignedContent(document, form);
  if (!reading.content) return {{}, reading.error};
  return {CanonicalTextOf(*reading.content), {}};
}

std::optional<std::uint64_t> ReadSequence(const xml::Document& document) {
  const std::optional<xml::Node> root = FindChild(document.Top(), kRootNode);
  if (!root) return std::nullopt;
  JoinedTexts joined;
  // A whole number holds no TAB or line break in either form.
  const std::optional<std::wstring_view> value =
      TrimmedValue(FindChild(*root, kSequence), CanonicalForm::kSixValues, joined);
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
