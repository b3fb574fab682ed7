#include "base/xml_tree_builder.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/xml_chars.h"

namespace orv::xml::detail {
namespace {

// Start tags with more attributes than this check duplicates with a hash set,
// so a tag with a hundred thousand attributes stays linear.
constexpr size_t kLinearDuplicateCheck = 16;

bool EqualsIgnoringAsciiCase(std::wstring_view text, std::wstring_view lowerAscii) {
  if (text.size() != lowerAscii.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != lowerAscii[i]) return false;
  }
  return true;
}

class TreeBuilder {
 public:
  TreeBuilder(DocumentData& data, XmlTextStream& input, ParseOptions options)
      : data_(data), input_(input), keepWhitespace_(options.keepWhitespaceBesideElements) {}

  struct OpenElement {
    std::uint32_t element;
    size_t firstPending;   // where its children start on the pending stack
    bool hasElementChild;  // a child element has begun
    Span attributes;       // its range of the attribute table
  };

  std::optional<TextError> Run(size_t start) {
    pos_ = start;
    // Names and values are never longer than their source.
    data_.text = std::make_unique_for_overwrite<wchar_t[]>(input_.MaxUnits() + 1);
    ReserveNodes();
    data_.nodes.push_back(NodeRecord{Span{}, 0});
    data_.kinds.push_back(NodeKind::kDocument);
    data_.branches.push_back(BranchRecord{});
    const bool read = Read();
    data_.textSize = out_;
    if (!read) return error_;
    TakeChildren(0, 0, Span{});
    return std::nullopt;
  }

 private:
  bool Read() {
    bool rootSeen = false;
    for (;;) {
      if (open_.empty()) {
        SkipWhitespace();
        if (!Has(pos_)) break;
        if (At(pos_) != L'<') {
          return Fail(rootSeen ? L"content after the document element" : L"text before the document element");
        }
        if (!ReadMarkup(rootSeen)) return false;
      } else {
        if (!ReadCharacterData()) return false;
        if (!Has(pos_)) {
          return Fail(L"document ends inside element <" + std::wstring(NameOf(open_.back().element)) + L">");
        }
        if (!ReadMarkup(rootSeen)) return false;
      }
    }
    if (!rootSeen) return Fail(L"no document element");
    return true;
  }

  // At '<': whatever markup starts here, as a child of the innermost open
  // element, or of the document.
  bool ReadMarkup(bool& rootSeen) {
    if (Ahead(L"<?")) return ReadProcessingInstruction();
    if (Ahead(L"<!--")) return ReadComment();
    if (Ahead(L"<![CDATA[")) {
      if (open_.empty()) return Fail(L"CDATA section outside the document element");
      return ReadCData();
    }
    if (Ahead(L"<!DOCTYPE")) return Fail(L"document type declarations are not accepted");
    if (EndsWithin(L"<!--") || EndsWithin(L"<![CDATA[") || EndsWithin(L"<!DOCTYPE")) {
      return Fail(L"document ends inside markup");
    }
    if (Ahead(L"<!")) return Fail(L"unknown markup declaration");
    if (Ahead(L"</")) {
      if (open_.empty()) return Fail(L"end tag without a start tag");
      return ReadEndTag();
    }
    if (open_.empty() && rootSeen) return Fail(L"a second element after the document element");
    rootSeen = true;
    return ReadStartTag();
  }

  bool ReadStartTag() {
    const size_t at = pos_;
    ++pos_;  // '<'
    // Before the name is written, so that whitespace it drops can give back its text.
    if (!open_.empty()) ElementChildBegins(open_.back());
    Span name;
    if (!ReadName(name)) return Fail(!Has(pos_) ? L"document ends inside a start tag" : L"expected an element name");
    const std::uint32_t element = AddNode(NodeKind::kElement, KeptOnce(name));
    Span attributes{static_cast<std::uint32_t>(data_.attributes.size()), 0};
    for (;;) {
      const bool spaced = SkipWhitespace();
      if (!Has(pos_)) return Fail(L"document ends inside a start tag");
      const wchar_t c = At(pos_);
      if (c == L'>' || c == L'/') {
        if (c == L'/' && !Ahead(L"/>")) return Fail(L"expected '>' after '/'");
        pos_ += c == L'>' ? 1 : 2;
        attributes.length = static_cast<std::uint32_t>(data_.attributes.size()) - attributes.offset;
        if (c == L'/') {  // empty element: nothing to close
          TakeChildren(element, pending_.size(), attributes);
          return true;
        }
        if (open_.size() >= kMaxDepth) {
          return FailAt(L"elements nested deeper than " + std::to_wstring(kMaxDepth) + L" levels", at);
        }
        open_.push_back(OpenElement{element, pending_.size(), false, attributes});
        return true;
      }
      if (!spaced) return Fail(L"expected whitespace before an attribute");
      if (!ReadAttribute(attributes.offset)) return false;
    }
  }

  bool ReadAttribute(std::uint32_t firstAttribute) {
    const size_t at = pos_;
    AttributeRecord attribute;
    if (!ReadName(attribute.name)) return Fail(L"expected an attribute name");
    SkipWhitespace();
    if (!Ahead(L"=")) return Fail(!Has(pos_) ? L"document ends inside a start tag" : L"expected '=' after an attribute name");
    ++pos_;
    SkipWhitespace();
    if (!Has(pos_)) return Fail(L"document ends inside a start tag");
    if (At(pos_) != L'"' && At(pos_) != L'\'') return Fail(L"attribute value must be quoted");
    if (!ReadAttributeValue(attribute.value)) return false;
    if (!FirstOfItsName(firstAttribute, attribute.name)) {
      return FailAt(L"duplicate attribute \"" + std::wstring(View(attribute.name)) + L"\"", at);
    }
    data_.attributes.push_back(attribute);
    return true;
  }

  bool FirstOfItsName(std::uint32_t firstAttribute, Span name) {
    const std::wstring_view wanted = View(name);
    const size_t first = firstAttribute;
    const size_t count = data_.attributes.size() - first;
    if (count < kLinearDuplicateCheck) {
      for (size_t i = first; i < data_.attributes.size(); ++i) {
        if (View(data_.attributes[i].name) == wanted) return false;
      }
      return true;
    }
    if (count == kLinearDuplicateCheck) {
      seenNames_.clear();
      for (size_t i = first; i < data_.attributes.size(); ++i) seenNames_.insert(View(data_.attributes[i].name));
    }
    return seenNames_.insert(wanted).second;
  }

  // Attribute-value normalisation without a DTD: every value is CDATA, so each
  // white-space character (a CR LF pair counting as one) becomes a space.
  bool ReadAttributeValue(Span& value) {
    const wchar_t quote = At(pos_++);
    const size_t start = out_;
    for (;;) {
      if (!Has(pos_)) return Fail(L"document ends inside an attribute value");
      const wchar_t c = At(pos_);
      if (c == quote) break;
      if (c == L'<') return Fail(L"'<' is not allowed in an attribute value");
      if (c == L'&') {
        if (!ReadReference()) return false;
        continue;
      }
      ++pos_;
      if (c == L'\r' && Has(pos_) && At(pos_) == L'\n') ++pos_;
      Write(IsXmlWhitespace(c) ? L' ' : c);
    }
    ++pos_;  // closing quote
    value = MakeSpan(start, out_);
    return true;
  }

  bool ReadEndTag() {
    const size_t at = pos_;
    pos_ += 2;  // "</"
    Span name;
    if (!ReadName(name)) return Fail(!Has(pos_) ? L"document ends inside an end tag" : L"expected an element name");
    const std::wstring_view expected = NameOf(open_.back().element);
    if (View(name) != expected) {
      return FailAt(L"end tag </" + std::wstring(View(name)) + L"> does not match <" + std::wstring(expected) + L">",
                    at);
    }
    out_ = name.offset;  // the start tag's name is kept already
    SkipWhitespace();
    if (!Ahead(L">")) return Fail(!Has(pos_) ? L"document ends inside an end tag" : L"expected '>' in an end tag");
    ++pos_;
    TakeChildren(open_.back().element, open_.back().firstPending, open_.back().attributes);
    open_.pop_back();
    return true;
  }

  // Text up to the next '<', references resolved and line ends normalised.
  bool ReadCharacterData() {
    const size_t start = out_;
    while (Has(pos_)) {
      const wchar_t c = At(pos_);
      if (c == L'<') break;
      if (c == L'&') {
        if (!ReadReference()) return false;
        continue;
      }
      if (c == L']' && Ahead(L"]]>")) return Fail(L"']]>' is not allowed in text");
      CopyNormalisingLineEnd();
    }
    if (out_ == start) return true;
    const Span text = MakeSpan(start, out_);
    // Whitespace after an element sibling goes at once; whitespace before the
    // first one goes when that one begins (ElementChildBegins).
    if (!keepWhitespace_ && open_.back().hasElementChild && IsWhitespaceOnly(text)) {
      out_ = start;
      return true;
    }
    AddNode(NodeKind::kText, text);
    return true;
  }

  bool IsWhitespaceOnly(Span span) const {
    const std::wstring_view text = View(span);
    return std::all_of(text.begin(), text.end(), IsXmlWhitespace);
  }
  bool IsWhitespaceText(std::uint32_t node) const {
    return data_.kinds[node] == NodeKind::kText && IsWhitespaceOnly(data_.nodes[node].text);
  }

  // The first element child of `parent` begins: without whitespace kept, the
  // whitespace-only texts read before it go. Mostly that is one text, the last
  // node made, whose record is taken back too.
  void ElementChildBegins(OpenElement& parent) {
    if (parent.hasElementChild) return;
    parent.hasElementChild = true;
    if (keepWhitespace_) return;
    while (pending_.size() > parent.firstPending && pending_.back() + 1 == data_.nodes.size() &&
           IsWhitespaceText(pending_.back())) {
      const Span text = data_.nodes.back().text;
      if (text.offset + text.length == out_) out_ = text.offset;
      pending_.pop_back();
      data_.nodes.pop_back();
      data_.kinds.pop_back();
    }
    const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(parent.firstPending);
    pending_.erase(std::remove_if(first, pending_.end(), [this](std::uint32_t node) { return IsWhitespaceText(node); }),
                   pending_.end());
  }

  bool ReadCData() {
    pos_ += 9;  // "<![CDATA["
    Span content;
    if (!ReadUntil(L"]]>", content)) return Fail(L"document ends inside a CDATA section");
    AddNode(NodeKind::kCData, content);
    return true;
  }

  bool ReadComment() {
    pos_ += 4;  // "<!--"
    Span content;
    if (!ReadUntil(L"--", content)) return Fail(L"document ends inside a comment");
    if (!Ahead(L">")) return FailAt(L"'--' is not allowed inside a comment", pos_ - 2);
    ++pos_;
    AddNode(NodeKind::kComment, content);
    return true;
  }

  bool ReadProcessingInstruction() {
    const size_t at = pos_;
    pos_ += 2;  // "<?"
    Span target;
    if (!ReadName(target)) return Fail(L"expected a processing-instruction target");
    if (EqualsIgnoringAsciiCase(View(target), L"xml")) {
      return FailAt(L"XML declaration malformed or not at the start of the document", at);
    }
    Span content;
    if (!Ahead(L"?>") && !SkipWhitespace()) return Fail(L"expected whitespace after the processing-instruction target");
    if (!ReadUntil(L"?>", content)) return Fail(L"document ends inside a processing instruction");
    const std::uint32_t node = AddNode(NodeKind::kProcessingInstruction, target);
    data_.nodes[node].detail = static_cast<std::uint32_t>(data_.instructionData.size());
    data_.instructionData.push_back(content);
    return true;
  }

  // Copies characters in place up to `terminator`, normalising line ends, and
  // leaves pos_ after the terminator. False when the text ends first.
  bool ReadUntil(std::wstring_view terminator, Span& content) {
    const size_t start = out_;
    while (Has(pos_)) {
      if (At(pos_) == terminator[0] && Ahead(terminator)) {
        content = MakeSpan(start, out_);
        pos_ += terminator.size();
        return true;
      }
      CopyNormalisingLineEnd();
    }
    return false;
  }

  // A CR LF pair or a lone CR becomes LF, as XML reads line ends.
  void CopyNormalisingLineEnd() {
    const wchar_t c = At(pos_++);
    if (c == L'\r') {
      if (Has(pos_) && At(pos_) == L'\n') ++pos_;
      Write(L'\n');
    } else {
      Write(c);
    }
  }

  // At '&': a character reference or one of the five predefined entities,
  // written out. Each form is at least as long as what it stands for.
  bool ReadReference() {
    const size_t at = pos_;
    ++pos_;
    if (Ahead(L"#")) {
      ++pos_;
      const bool hex = Ahead(L"x");
      if (hex) ++pos_;
      char32_t cp = 0;
      size_t digits = 0;
      for (; Has(pos_); ++pos_, ++digits) {
        const wchar_t c = At(pos_);
        unsigned digit;
        if (c >= L'0' && c <= L'9') {
          digit = static_cast<unsigned>(c - L'0');
        } else if (hex && c >= L'a' && c <= L'f') {
          digit = static_cast<unsigned>(c - L'a' + 10);
        } else if (hex && c >= L'A' && c <= L'F') {
          digit = static_cast<unsigned>(c - L'A' + 10);
        } else {
          break;
        }
        // Saturate instead of overflowing on endless digits.
        if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + digit;
      }
      if (digits == 0 || !Ahead(L";")) return FailAt(L"malformed character reference", at);
      ++pos_;
      if (!IsXmlChar(cp)) return FailAt(L"character reference to a character not allowed in XML", at);
      if (cp >= 0x10000) {
        Write(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
        Write(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        Write(static_cast<wchar_t>(cp));
      }
      return true;
    }
    Span name;
    if (!ReadName(name) || !Ahead(L";")) return FailAt(L"malformed entity reference", at);
    ++pos_;
    const std::wstring entity(View(name));
    out_ = name.offset;  // the name was written out only to be read
    wchar_t c;
    if (entity == L"lt") {
      c = L'<';
    } else if (entity == L"gt") {
      c = L'>';
    } else if (entity == L"amp") {
      c = L'&';
    } else if (entity == L"apos") {
      c = L'\'';
    } else if (entity == L"quot") {
      c = L'"';
    } else {
      return FailAt(L"undeclared entity &" + entity + L";", at);
    }
    Write(c);
    return true;
  }

  // Name ::= NameStartChar (NameChar)*; surrogate pairs count as one
  // character. The name is written out.
  bool ReadName(Span& name) {
    const size_t start = pos_;
    const size_t written = out_;
    while (Has(pos_)) {
      const wchar_t first = At(pos_);
      char32_t cp = first;
      size_t length = 1;
      if (IsHighSurrogate(first) && Has(pos_ + 1)) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(At(pos_ + 1)) - 0xDC00);
        length = 2;
      }
      if (pos_ == start ? !IsNameStartChar(cp) : !IsNameChar(cp)) break;
      Write(first);
      if (length == 2) Write(At(pos_ + 1));
      pos_ += length;
    }
    name = MakeSpan(written, out_);
    return pos_ > start;
  }

  // An element name read before is kept once: its text written again goes.
  Span KeptOnce(Span name) {
    const auto [kept, added] = names_.try_emplace(View(name), name);
    if (!added) out_ = name.offset;
    return kept->second;
  }

  bool SkipWhitespace() {
    const size_t start = pos_;
    while (Has(pos_) && IsXmlWhitespace(At(pos_))) ++pos_;
    return pos_ > start;
  }

  bool Ahead(std::wstring_view token) {
    for (size_t i = 0; i < token.size(); ++i) {
      if (!Has(pos_ + i) || At(pos_ + i) != token[i]) return false;
    }
    return true;
  }

  // True when the text stops part-way through `token`.
  bool EndsWithin(std::wstring_view token) {
    size_t i = 0;
    for (; i < token.size() && Has(pos_ + i); ++i) {
      if (At(pos_ + i) != token[i]) return false;
    }
    return i < token.size();
  }

  bool Has(size_t at) { return input_.Available(at, pos_); }
  wchar_t At(size_t at) const { return input_.At(at); }
  void Write(wchar_t c) { data_.text[out_++] = c; }

  // Every node but the document is introduced by a '<' or is the text before
  // one (or before the end), so twice their count bounds the node table and
  // it never grows by copying. Untouched reserve costs no memory pages.
  void ReserveNodes() {
    const size_t markup = input_.MarkupBound();
    data_.nodes.reserve(2 * markup + 2);
    data_.kinds.reserve(2 * markup + 2);
    data_.children.reserve(2 * markup + 1);
    data_.branches.reserve(markup + 1);
  }

  // A new child of the innermost open element (or of the document); it waits
  // on the pending stack until its parent closes.
  std::uint32_t AddNode(NodeKind kind, Span text) {
    data_.nodes.push_back(NodeRecord{text, 0});
    data_.kinds.push_back(kind);
    const auto index = static_cast<std::uint32_t>(data_.nodes.size() - 1);
    pending_.push_back(index);
    return index;
  }

  // Elements close innermost first, so the children of the one closing are
  // exactly the top of the pending stack; they move to the child table as one
  // contiguous range, in a branch record of the element's. An element without
  // attributes whose only child is the node after it needs neither (kLeaf).
  void TakeChildren(std::uint32_t element, size_t firstPending, Span attributes) {
    const size_t count = pending_.size() - firstPending;
    if (element != 0 && attributes.length == 0 && (count == 0 || (count == 1 && pending_.back() == element + 1))) {
      data_.nodes[element].detail = kLeaf | static_cast<std::uint32_t>(count);
      pending_.resize(firstPending);
      return;
    }
    if (element != 0) {
      data_.nodes[element].detail = static_cast<std::uint32_t>(data_.branches.size());
      data_.branches.push_back(BranchRecord{attributes, Span{}});
    }
    Span& children = data_.branches[data_.nodes[element].detail].children;
    children.offset = static_cast<std::uint32_t>(data_.children.size());
    children.length = static_cast<std::uint32_t>(count);
    data_.children.insert(data_.children.end(), pending_.begin() + static_cast<std::ptrdiff_t>(firstPending),
                          pending_.end());
    pending_.resize(firstPending);
  }

  static Span MakeSpan(size_t start, size_t end) {
    return Span{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)};
  }
  std::wstring_view View(Span span) const { return std::wstring_view(data_.text.get() + span.offset, span.length); }
  std::wstring_view NameOf(std::uint32_t element) const { return View(data_.nodes[element].text); }

  bool Fail(std::wstring reason) { return FailAt(std::move(reason), pos_); }
  bool FailAt(std::wstring reason, size_t at) {
    error_ = TextError{std::move(reason), at};
    return false;
  }

  DocumentData& data_;
  XmlTextStream& input_;
  const bool keepWhitespace_;
  size_t pos_ = 0;  // in the decoded text
  size_t out_ = 0;  // the end of what data_.text holds
  std::unordered_map<std::wstring_view, Span> names_;  // element names kept, views into data_.text
  std::vector<OpenElement> open_;  // innermost last
  std::vector<std::uint32_t> pending_;  // nodes whose parent is still open
  std::unordered_set<std::wstring_view> seenNames_;
  TextError error_;
};

}  // namespace

std::optional<TextError> BuildTree(DocumentData& data, XmlTextStream& input, size_t start, ParseOptions options) {
  return TreeBuilder(data, input, options).Run(start);
}

}  // namespace orv::xml::detail
