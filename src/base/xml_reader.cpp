/*
 * Parses the bytes of an XML document into a tree and gives read access to its nodes. The entry
 * points pass memory or a byte source to a shared Parse, which opens a text stream, reads the
 * declaration, builds the tree and then drains the stream, so that faults past the last markup
 * read are found too. The tree is a set of tables in DocumentData. A Node is just a document
 * pointer and an index into them, so it and the views it returns depend on the Document staying
 * alive and in place.
 */
#include "base/xml_reader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

#include "base/xml_declaration.h"
#include "base/xml_input.h"
#include "base/xml_tree_builder.h"

namespace orv::xml {

// The text buffer has a single owner and needs a deep copy. Spans are offsets into it, not
// pointers, so the copied records fit the new buffer unchanged.
detail::DocumentData::DocumentData(const DocumentData& other)
    : text(std::make_unique_for_overwrite<wchar_t[]>(other.textSize + 1)),
      textSize(other.textSize),
      nodes(other.nodes),
      kinds(other.kinds),
      branches(other.branches),
      instructionData(other.instructionData),
      attributes(other.attributes),
      children(other.children) {
  std::copy(other.text.get(), other.text.get() + other.textSize, text.get());
}

const detail::NodeRecord& Node::Record() const { return document_->data_.nodes[index_]; }

// Kinds sit in a table of their own, parallel to `nodes`: the same index must serve both.
NodeKind Node::Kind() const { return document_->data_.kinds[index_]; }

std::wstring_view Node::Text(detail::Span span) const {
  return std::wstring_view(document_->data_.text.get() + span.offset, span.length);
}

// Null for a leaf element and for kinds without children. The kind is tested first because
// `detail` means something else elsewhere: in a processing instruction it indexes
// `instructionData`.
const detail::BranchRecord* Node::Branch() const {
  const detail::NodeRecord& record = Record();
  const NodeKind kind = Kind();
  if (kind != NodeKind::kElement && kind != NodeKind::kDocument) return nullptr;
  if (record.detail & detail::kLeaf) return nullptr;
  return &document_->data_.branches[record.detail];
}

size_t Node::ChildCount() const {
  const detail::NodeRecord& record = Record();
  // A leaf element keeps its child count in `detail` beside the flag: kLeaf | 3 means three
  // children and no branch record.
  if (Kind() == NodeKind::kElement && (record.detail & detail::kLeaf)) return record.detail & ~detail::kLeaf;
  const detail::BranchRecord* branch = Branch();
  return branch ? branch->children.length : 0;
}

std::wstring_view Node::Name() const {
  const NodeKind kind = Kind();
  return kind == NodeKind::kElement || kind == NodeKind::kProcessingInstruction ? Text(Record().text)
                                                                                 : std::wstring_view();
}

std::wstring_view Node::Value() const {
  switch (Kind()) {
    case NodeKind::kText:
    case NodeKind::kCData:
    case NodeKind::kComment: return Text(Record().text);
    case NodeKind::kProcessingInstruction: return Text(document_->data_.instructionData[Record().detail]);
    case NodeKind::kDocument:
    case NodeKind::kElement: break;
  }
  return std::wstring_view();
}

// `index` must be below ChildCount; nothing checks it here.
Node Node::Child(size_t index) const {
  const detail::NodeRecord& record = Record();
  if (Kind() == NodeKind::kElement && (record.detail & detail::kLeaf)) {
    // Children of a leaf element directly follow it in the node table: child 2 of node 7 is node
    // 10. Other parents go through the `children` table.
    return Node(document_, index_ + 1 + static_cast<std::uint32_t>(index));
  }
  return Node(document_, document_->data_.children[Branch()->children.offset + index]);
}

// Call only with an index below AttributeCount: Branch() is null for a leaf element and is
// dereferenced unchecked.
AttributeView Node::Attribute(size_t index) const {
  const detail::AttributeRecord& attribute = document_->data_.attributes[Branch()->attributes.offset + index];
  return AttributeView{Text(attribute.name), Text(attribute.value)};
}

// An attribute present with an empty value gives an empty view, an absent one nullopt.
std::optional<std::wstring_view> Node::FindAttribute(std::wstring_view name) const {
  for (size_t i = 0; i < AttributeCount(); ++i) {
    const AttributeView attribute = Attribute(i);
    if (attribute.name == name) return attribute.value;
  }
  return std::nullopt;
}

std::optional<Node> Node::FirstChildElement(std::wstring_view name) const {
  for (size_t i = 0; i < ChildCount(); ++i) {
    const Node child = Child(i);
    if (child.IsElement() && child.Name() == name) return child;
  }
  return std::nullopt;
}

Node Document::Root() const {
  const Node top = Top();
  // Comments and processing instructions may stand before the root element, so the first child is
  // not necessarily it.
  for (size_t i = 0; i < top.ChildCount(); ++i) {
    if (top.Child(i).IsElement()) return top.Child(i);
  }
  return top;  // unreachable: a parsed document always has its element
}

namespace {

// Offsets are 32-bit; the decoded text never has more units than the input bytes.
bool TooLarge(std::uint64_t bytes) { return bytes >= std::numeric_limits<std::uint32_t>::max(); }

// Reads the opened `input` into a tree. `owned`, when given, holds the bytes
// and is emptied once the tree is built.
ParseResult Parse(XmlTextStream& input, const CodePageDecoder& decoder, ParseOptions options, std::string* owned) {
  // Bytes read from a source are gone by the time a fault of the markup is found.
  const auto byteOffset = [&](size_t unit) {
    // Units are counted after the byte-order mark, so its length is added back: unit 5 of UTF-16
    // text with a 2-byte mark is at byte 2 + 10 = 12.
    return input.FromSource() ? 0
                              : input.ByteOrderMarkLength() +
                                    ByteOffsetOfUnit(input.Encoding(), input.Body(), unit, decoder);
  };
  // A fault of the bytes anywhere in the document is told before one of its markup.
  const auto fault = [&](const TextError& error) {
    // Finish also has to come first because mapping a unit to a byte is meaningful only for bytes
    // that decode.
    if (std::optional<InputError> bytesFault = input.Finish()) {
      return ParseError{std::move(bytesFault->reason), bytesFault->byteOffset};
    }
    return ParseError{error.reason, byteOffset(error.unit)};
  };

  XmlDeclaration declaration;
  TextError error;
  if (!ReadXmlDeclaration(input.Head(), declaration, error)) return fault(error);
  detail::DocumentData data;
  const std::optional<TextError> treeError = detail::BuildTree(data, input, declaration.length, options);
  if (treeError) return fault(*treeError);
  // A built tree is not yet success: the stream shows a fault as the end of the text, so a bad
  // byte after the root element surfaces only here.
  if (std::optional<InputError> bytesFault = input.Finish()) {
    return ParseError{std::move(bytesFault->reason), bytesFault->byteOffset};
  }
  // Swapping releases the memory, which clear() need not do. `input` still views these bytes, so
  // neither it nor `byteOffset` may be used afterwards.
  if (owned) std::string().swap(*owned);
  return Document(std::move(data));
}

ParseResult Parse(std::string_view bytes, const CodePageDecoder& decoder, ParseOptions options, std::string* owned) {
  if (TooLarge(bytes.size())) return ParseError{L"document too large", 0};
  XmlTextStream input;
  if (std::optional<InputError> error = input.Open(bytes, decoder)) {
    return ParseError{std::move(error->reason), error->byteOffset};
  }
  return Parse(input, decoder, options, owned);
}

}  // namespace

ParseResult ParseDocument(std::string_view bytes, const CodePageDecoder& decoder, ParseOptions options) {
  try {
    return Parse(bytes, decoder, options, nullptr);
  } catch (const std::bad_alloc&) {
    return ParseError{L"not enough memory for the document", 0};
  } catch (const std::length_error&) {
    return ParseError{L"not enough memory for the document", 0};
  }
}

ParseResult ParseDocumentLettingBytesGo(std::string bytes, const CodePageDecoder& decoder, ParseOptions options) {
  try {
    // The view and the pointer refer to the same string. On a fault it is left intact, since the
    // error's byte offset is computed from it.
    return Parse(bytes, decoder, options, &bytes);
  } catch (const std::bad_alloc&) {
    return ParseError{L"not enough memory for the document", 0};
  } catch (const std::length_error&) {
    return ParseError{L"not enough memory for the document", 0};
  }
}

ParseResult ParseDocumentFrom(ByteSource& source, std::uint64_t size, std::uint64_t markupBound,
                              const CodePageDecoder& decoder, ParseOptions options) {
  try {
    // Tested before Open, which narrows the size to size_t.
    if (TooLarge(size)) return ParseError{L"document too large", 0};
    XmlTextStream input;
    if (std::optional<InputError> error = input.Open(source, size, markupBound, decoder)) {
      return ParseError{std::move(error->reason), error->byteOffset};
    }
    return Parse(input, decoder, options, nullptr);
  } catch (const std::bad_alloc&) {
    return ParseError{L"not enough memory for the document", 0};
  } catch (const std::length_error&) {
    return ParseError{L"not enough memory for the document", 0};
  }
}

}  // namespace orv::xml
