#include "base/xml_reader.h"

#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

#include "base/xml_declaration.h"
#include "base/xml_input.h"
#include "base/xml_tree_builder.h"

namespace orv::xml {

const detail::NodeRecord& Node::Record() const { return document_->data_.nodes[index_]; }

std::wstring_view Node::Text(detail::Span span) const {
  return std::wstring_view(document_->data_.text).substr(span.offset, span.length);
}

const detail::BranchRecord* Node::Branch() const {
  const detail::NodeRecord& record = Record();
  if (record.kind != NodeKind::kElement && record.kind != NodeKind::kDocument) return nullptr;
  if (record.detail & detail::kLeaf) return nullptr;
  return &document_->data_.branches[record.detail];
}

size_t Node::ChildCount() const {
  const detail::NodeRecord& record = Record();
  if (record.kind == NodeKind::kElement && (record.detail & detail::kLeaf)) return record.detail & ~detail::kLeaf;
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

Node Node::Child(size_t index) const {
  const detail::NodeRecord& record = Record();
  if (record.kind == NodeKind::kElement && (record.detail & detail::kLeaf)) {
    return Node(document_, index_ + 1 + static_cast<std::uint32_t>(index));
  }
  return Node(document_, document_->data_.children[Branch()->children.offset + index]);
}

AttributeView Node::Attribute(size_t index) const {
  const detail::AttributeRecord& attribute = document_->data_.attributes[Branch()->attributes.offset + index];
  return AttributeView{Text(attribute.name), Text(attribute.value)};
}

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
  for (size_t i = 0; i < top.ChildCount(); ++i) {
    if (top.Child(i).IsElement()) return top.Child(i);
  }
  return top;  // unreachable: a parsed document always has its element
}

namespace {

// `owned`, when given, holds `bytes` and is emptied once they are decoded.
ParseResult Parse(std::string_view bytes, const CodePageDecoder& decoder, ParseOptions options, std::string* owned) {
  // Offsets are 32-bit; the decoded text never has more units than the input bytes.
  if (bytes.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return ParseError{L"document too large", 0};
  }
  DecodedInput input;
  if (std::optional<InputError> error = DecodeXmlInput(bytes, decoder, input)) {
    return ParseError{std::move(error->reason), error->byteOffset};
  }

  const auto byteOffset = [&](size_t unit) {
    return input.byteOrderMarkLength +
           ByteOffsetOfUnit(input.encoding, bytes.substr(input.byteOrderMarkLength), unit, decoder);
  };
  XmlDeclaration declaration;
  TextError error;
  if (!ReadXmlDeclaration(input.text, declaration, error)) return ParseError{error.reason, byteOffset(error.unit)};
  if (owned) {
    std::string().swap(*owned);
    bytes = {};
  }

  detail::DocumentData data;
  data.text = std::move(input.text);
  if (std::optional<TextError> treeError = detail::BuildTree(data, declaration.length, options)) {
    // The tree builder rewrote texts before the error, but positions are unchanged,
    // and the offset is worked out from the input bytes.
    return ParseError{std::move(treeError->reason), owned ? 0 : byteOffset(treeError->unit)};
  }
  return Document(std::move(data));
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
    return Parse(bytes, decoder, options, &bytes);
  } catch (const std::bad_alloc&) {
    return ParseError{L"not enough memory for the document", 0};
  } catch (const std::length_error&) {
    return ParseError{L"not enough memory for the document", 0};
  }
}

}  // namespace orv::xml
