// The XML reader decodes a document piece by piece as it parses. Whatever the
// document, where the pieces fall must not change what it reads: the input is
// parsed after a top-level comment of two lengths, one that keeps the whole
// input inside the first piece and one that puts a piece boundary at a place
// the input picks, and both must give the same tree, or the same fault at the
// same place (shifted by the padding). Parsing the same bytes from a source
// that hands them over a few at a time must agree too.
//
// The first input byte picks the encoding (UTF-8, UTF-16 LE with its mark,
// or a declared double-byte code page decoded by a small model of one), the
// next two where the boundary falls; the rest is the document after the
// comment, in that encoding's bytes as given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_source.h"
#include "base/code_page.h"
#include "base/xml_encoding.h"
#include "base/xml_reader.h"

namespace {

using orv::xml::Node;
using orv::xml::ParseResult;

// Code page 936 as a model: ASCII as itself; a lead byte 0x81-0xFE and a trail
// byte 0x40-0xFE (not 0x7F) as one character; anything else does not decode.
class ModelCodePage : public orv::CodePageDecoder {
 public:
  std::optional<std::wstring> Decode(unsigned codePage, std::string_view bytes) const override {
    if (codePage != 936) return std::nullopt;
    std::wstring text;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char lead = static_cast<unsigned char>(bytes[i]);
      if (lead < 0x80) {
        text += static_cast<wchar_t>(lead);
        continue;
      }
      if (lead == 0x80 || lead == 0xFF || i + 1 == bytes.size()) return std::nullopt;
      const unsigned char trail = static_cast<unsigned char>(bytes[++i]);
      if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return std::nullopt;
      text += static_cast<wchar_t>(0x4E00 + (lead - 0x81) * 191 + (trail - 0x40));
    }
    return text;
  }
};

enum class Form { kUtf8, kUtf16Le, kCodePage };

// ASCII text in the document's encoding.
std::string Encoded(Form form, std::string_view ascii) {
  if (form != Form::kUtf16Le) return std::string(ascii);
  std::string bytes;
  for (const char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

std::string Head(Form form) {
  switch (form) {
    case Form::kUtf8: return "";
    case Form::kUtf16Le: return std::string("\xFF\xFE", 2) + Encoded(form, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    case Form::kCodePage: return "<?xml version=\"1.0\" encoding=\"GBK\"?>";
  }
  return "";
}

// A top-level comment of `fill` characters.
std::string Padding(Form form, size_t fill) { return Encoded(form, "<!--" + std::string(fill, 'a') + "-->"); }

// The tree as text, the padding comment (the first top-level node) left out.
void Describe(const Node& node, std::wstring& out) {
  out += static_cast<wchar_t>(L'0' + static_cast<int>(node.Kind()));
  out += node.Name();
  out += L'\x1';
  out += node.Value();
  for (size_t i = 0; i < node.AttributeCount(); ++i) {
    out += L'\x2';
    out += node.Attribute(i).name;
    out += L'=';
    out += node.Attribute(i).value;
  }
  out += L'\x3';
  for (size_t i = 0; i < node.ChildCount(); ++i) Describe(node.Child(i), out);
  out += L'\x4';
}

std::wstring TreeOf(const ParseResult& result) {
  const Node top = result.Value().Top();
  if (top.ChildCount() == 0 || top.Child(0).Kind() != orv::xml::NodeKind::kComment) std::abort();
  std::wstring out;
  for (size_t i = 1; i < top.ChildCount(); ++i) Describe(top.Child(i), out);
  return out;
}

// Hands its bytes over a few at a time, as a slow file would.
class TricklingSource : public orv::ByteSource {
 public:
  TricklingSource(std::string_view bytes, size_t step) : bytes_(bytes), step_(step) {}
  std::optional<size_t> Read(char* buffer, size_t size) override {
    const size_t count = std::min({size, step_, bytes_.size() - next_});
    bytes_.copy(buffer, count, next_);
    next_ += count;
    return count;
  }

 private:
  std::string_view bytes_;
  size_t step_;
  size_t next_ = 0;
};

size_t MarkupBound(std::string_view bytes) {
  size_t count = 0;
  for (const char c : bytes) count += c == '<';
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const Form form = static_cast<Form>(data[0] % 3);
  const bool keepWhitespace = (data[0] / 3) % 2 == 0;
  const size_t boundaryInto = static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8;
  const std::string_view body(reinterpret_cast<const char*>(data) + 3, size - 3);
  const ModelCodePage decoder;
  const orv::xml::ParseOptions options{.keepWhitespaceBesideElements = keepWhitespace};
  const std::string head = Head(form);
  const size_t unit = form == Form::kUtf16Le ? 2 : 1;

  // Short padding: the whole input lies in the first piece.
  const std::string near = head + Padding(form, 1) + std::string(body);
  // Long padding: a piece boundary falls `boundaryInto` bytes into the body.
  const size_t wanted = orv::xml::kTextPieceBytes - (boundaryInto % (body.size() + 1));
  const size_t fixed = head.size() + Padding(form, 0).size();
  if (wanted <= fixed + unit) return 0;
  const size_t fill = (wanted - fixed) / unit;
  const std::string far = head + Padding(form, fill) + std::string(body);
  const size_t shift = far.size() - near.size();

  const ParseResult first = orv::xml::ParseDocument(near, decoder, options);
  const ParseResult second = orv::xml::ParseDocument(far, decoder, options);
  if (first.Ok() != second.Ok()) std::abort();
  if (first.Ok()) {
    if (TreeOf(first) != TreeOf(second)) std::abort();
  } else {
    if (first.Error().reason != second.Error().reason) std::abort();
    // A fault in the padding's own place cannot be; one in the body moves with it.
    const size_t bodyStart = near.size() - body.size();
    if (first.Error().byteOffset >= bodyStart && first.Error().byteOffset + shift != second.Error().byteOffset) {
      std::abort();
    }
  }

  // The same bytes from a source, read a few at a time.
  TricklingSource source(far, 1 + (static_cast<size_t>(data[1]) * 61) % 4093);
  const ParseResult streamed = orv::xml::ParseDocumentFrom(source, far.size(), MarkupBound(far), decoder, options);
  if (streamed.Ok() != second.Ok()) std::abort();
  if (streamed.Ok() ? TreeOf(streamed) != TreeOf(second) : streamed.Error().reason != second.Error().reason) {
    std::abort();
  }
  return 0;
}
