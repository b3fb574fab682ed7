#include "base/xml_input.h"

#include "base/utf.h"
#include "base/xml_chars.h"
#include "base/xml_declaration.h"

namespace orv::xml {
namespace {

// The declaration is pure ASCII in every encoding we accept without a
// byte-order mark, so it can be read before the encoding is known. Widening
// stops at the first non-ASCII byte or right after the first "?>".
std::wstring AsciiDeclarationPrefix(std::string_view body) {
  std::wstring prefix;
  if (body.substr(0, 5) != "<?xml") return prefix;
  for (size_t i = 0; i < body.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(body[i]);
    if (b >= 0x80) break;
    prefix.push_back(static_cast<wchar_t>(b));
    if (b == '>' && i > 0 && body[i - 1] == '?') break;
  }
  return prefix;
}

std::optional<InputError> ChooseEncoding(std::string_view body, TextEncoding& encoding) {
  XmlDeclaration declaration;
  TextError error;
  if (!ReadXmlDeclaration(AsciiDeclarationPrefix(body), declaration, error)) {
    return InputError{error.reason, error.unit};
  }
  if (declaration.encoding.empty()) {
    encoding = TextEncoding{TextEncoding::Kind::kUtf8, 0, L"UTF-8"};
    return std::nullopt;
  }
  std::optional<TextEncoding> named = EncodingByName(declaration.encoding);
  if (!named) {
    return InputError{L"unknown encoding \"" + declaration.encoding + L"\"", declaration.encodingOffset};
  }
  if (named->kind == TextEncoding::Kind::kUtf16Le) {
    // A declaration readable as ASCII cannot be UTF-16, and UTF-16 needs its mark.
    return InputError{L"document declares UTF-16 but is not UTF-16 with a byte-order mark",
                      declaration.encodingOffset};
  }
  encoding = std::move(*named);
  return std::nullopt;
}

}  // namespace

std::optional<InputError> DecodeXmlInput(std::string_view bytes, const CodePageDecoder& decoder, DecodedInput& input) {
  // A byte-order mark wins over whatever the declaration names.
  const ByteOrderMark mark = DetectByteOrderMark(bytes);
  input.byteOrderMarkLength = ByteOrderMarkLength(mark);
  const std::string_view body = bytes.substr(input.byteOrderMarkLength);
  switch (mark) {
    case ByteOrderMark::kUtf8: input.encoding = {TextEncoding::Kind::kUtf8, 0, L"UTF-8"}; break;
    case ByteOrderMark::kUtf16Le: input.encoding = {TextEncoding::Kind::kUtf16Le, 0, L"UTF-16LE"}; break;
    case ByteOrderMark::kUtf16Be: input.encoding = {TextEncoding::Kind::kUtf16Be, 0, L"UTF-16BE"}; break;
    case ByteOrderMark::kNone:
      if (std::optional<InputError> error = ChooseEncoding(body, input.encoding)) return error;
      break;
  }

  if (!EncodingAvailable(input.encoding, decoder)) {
    return InputError{L"encoding " + input.encoding.name + L" is not available on this system", 0};
  }
  size_t invalidAt = 0;
  std::optional<std::wstring> text = DecodeText(input.encoding, body, decoder, &invalidAt);
  if (!text) return InputError{L"bytes not valid in " + input.encoding.name, input.byteOrderMarkLength + invalidAt};
  const size_t disallowed = FindDisallowedChar(*text);
  if (disallowed != std::wstring::npos) {
    return InputError{L"character not allowed in XML",
                      input.byteOrderMarkLength + ByteOffsetOfUnit(input.encoding, body, disallowed, decoder)};
  }
  input.text = std::move(*text);
  return std::nullopt;
}

}  // namespace orv::xml
