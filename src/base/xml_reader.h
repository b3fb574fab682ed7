// A strict XML 1.0 reader with a small read-only tree. Platform-free.
//
// The document is decoded to UTF-16 (byte-order mark, else the declared
// encoding, else UTF-8) piece by piece as it is read in one linear pass
// without recursion; the tree keeps only its names and values. Any document type declaration is refused: no DTD, no entity
// besides the five predefined ones, nothing fetched. Every malformed input
// ends in a ParseError with a reason and the byte offset where it was found.
//
// Thread use: parsing touches no shared state; a Document may be read from
// several threads at once. Node handles point into their Document and must not
// outlive it or survive its move.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/byte_source.h"
#include "base/code_page.h"

namespace orv::xml {

// Elements nested deeper than this fail the parse instead of costing memory.
inline constexpr size_t kMaxDepth = 10000;

enum class NodeKind : std::uint8_t { kDocument, kElement, kText, kCData, kComment, kProcessingInstruction };

struct ParseError {
  std::wstring reason;
  size_t byteOffset = 0;  // into the input, byte-order mark included
};

struct AttributeView {
  std::wstring_view name;
  std::wstring_view value;
};

namespace detail {

struct Span {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// Most nodes are texts, so a node stays small: what only elements and
// processing instructions need lives in side tables, and its kind in a table
// of its own (beside the 32-bit fields it would take a record of 16 bytes).
struct NodeRecord {
  Span text;  // element name, processing-instruction target, or the character data of the others
  std::uint32_t detail = 0;  // into `branches` (element, document) or `instructionData` (PI)
};

// Most elements of a manifest hold one text and no attribute. Such an element
// (no attribute, at most one child, which is then the node right after it)
// has no branch record: its `detail` is kLeaf plus its number of children.
inline constexpr std::uint32_t kLeaf = 0x80000000u;

// Ranges into the attribute table and DocumentData::children.
struct BranchRecord {
  Span attributes;
  Span children;
};

struct AttributeRecord {
  Span name;
  Span value;
};

// Every name and value is a span of `text`: the names and values of the
// document one after the other, decoded, their escaped parts resolved, each
// element name held once. Its room is sized for the whole document, but only
// what is written takes memory pages.
struct DocumentData {
  DocumentData() = default;
  DocumentData(DocumentData&&) = default;
  DocumentData& operator=(DocumentData&&) = default;
  // A copy holds what was written only.
  DocumentData(const DocumentData& other);
  DocumentData& operator=(const DocumentData& other) { return *this = DocumentData(other); }

  std::unique_ptr<wchar_t[]> text;
  size_t textSize = 0;  // units written
  std::vector<NodeRecord> nodes;  // node 0 is the document itself
  std::vector<NodeKind> kinds;    // of each node
  std::vector<BranchRecord> branches;
  std::vector<Span> instructionData;
  std::vector<AttributeRecord> attributes;
  std::vector<std::uint32_t> children;  // each node's children, contiguous, in document order
};

}  // namespace detail

class Document;

// A light handle on one node of a Document.
class Node {
 public:
  NodeKind Kind() const;
  bool IsElement() const { return Kind() == NodeKind::kElement; }

  // Element name or processing-instruction target; empty for other nodes.
  std::wstring_view Name() const;
  // Character data of a text, CDATA or comment node, processing-instruction
  // data; empty for elements and the document.
  std::wstring_view Value() const;

  size_t ChildCount() const;
  Node Child(size_t index) const;  // index < ChildCount()

  size_t AttributeCount() const { return Branch() ? Branch()->attributes.length : 0; }
  AttributeView Attribute(size_t index) const;  // in document order; index < AttributeCount()
  std::optional<std::wstring_view> FindAttribute(std::wstring_view name) const;

  // The first child element whose name is exactly `name`.
  std::optional<Node> FirstChildElement(std::wstring_view name) const;

  bool operator==(const Node& other) const = default;

 private:
  friend class Document;
  Node(const Document* document, std::uint32_t index) : document_(document), index_(index) {}
  const detail::NodeRecord& Record() const;
  const detail::BranchRecord* Branch() const;  // null for nodes without children or attributes in a branch record
  std::wstring_view Text(detail::Span span) const;

  const Document* document_;
  std::uint32_t index_;
};

class Document {
 public:
  explicit Document(detail::DocumentData data) : data_(std::move(data)) {}

  // The document node: its children are the top-level comments, processing
  // instructions and the document element, in order.
  Node Top() const { return Node(this, 0); }
  // The document element.
  Node Root() const;

  // Every name and value, one after the other; each Name and Value is a view into it.
  std::wstring_view AllText() const { return std::wstring_view(data_.text.get(), data_.textSize); }
  // Hands that text over to a reader that keeps views into it beyond the
  // document; the document is not read after.
  std::unique_ptr<wchar_t[]> TakeText() && { return std::move(data_.text); }

 private:
  friend class Node;
  detail::DocumentData data_;
};

class ParseResult {
 public:
  ParseResult(Document document) : value_(std::move(document)) {}
  ParseResult(ParseError error) : value_(std::move(error)) {}

  bool Ok() const { return std::holds_alternative<Document>(value_); }
  explicit operator bool() const { return Ok(); }
  const Document& Value() const { return std::get<Document>(value_); }  // only when Ok()
  Document& Value() { return std::get<Document>(value_); }
  const ParseError& Error() const { return std::get<ParseError>(value_); }  // only when !Ok()

 private:
  std::variant<Document, ParseError> value_;
};

// What the tree keeps of a document.
struct ParseOptions {
  // False leaves out every text child that is whitespace only and has an
  // element among its siblings: the indentation between elements. A reader
  // that looks only at child elements, and at the text of elements that have
  // no child element, sees the same document either way; a large indented
  // document then needs a good third fewer nodes. Whether a document parses,
  // and how it fails, does not depend on it.
  bool keepWhitespaceBesideElements = true;
};

// Parses a whole document. Code pages other than UTF-8 and UTF-16 are decoded
// through `decoder`.
ParseResult ParseDocument(std::string_view bytes, const CodePageDecoder& decoder, ParseOptions options = {});

// The same for bytes handed over: they go as soon as the tree is built, so
// that they and the tree are never held together for longer.
ParseResult ParseDocumentLettingBytesGo(std::string bytes, const CodePageDecoder& decoder, ParseOptions options = {});

// The same for the `size` bytes `source` gives, read as they are needed, so
// that they are never held whole: for a document read from a file.
// `markupBound` is at least the number of '<' bytes among them (it sizes the
// tables). Where a fault in the markup past the XML declaration lies is not
// known then: it is reported at byte offset 0. A source that fails to read
// fails the parse.
ParseResult ParseDocumentFrom(ByteSource& source, std::uint64_t size, std::uint64_t markupBound,
                              const CodePageDecoder& decoder, ParseOptions options = {});

}  // namespace orv::xml
