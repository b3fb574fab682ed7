// Turns the bytes of an XML document into UTF-16: the byte-order mark decides
// the encoding, else the XML declaration's encoding, else UTF-8. Platform-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/code_page.h"
#include "base/xml_encoding.h"

namespace orv::xml {

struct DecodedInput {
  std::wstring text;  // the document after its byte-order mark
  TextEncoding encoding;
  size_t byteOrderMarkLength = 0;
};

struct InputError {
  std::wstring reason;
  size_t byteOffset = 0;
};

// Decodes the whole document, and checks that every character is one XML
// allows. Fails on an unknown or unavailable encoding and on bytes invalid in it.
std::optional<InputError> DecodeXmlInput(std::string_view bytes, const CodePageDecoder& decoder, DecodedInput& input);

}  // namespace orv::xml
