// The XML declaration (<?xml version="1.0" encoding="..." standalone="..."?>)
// at the very start of a document. Platform-free.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/xml_text_error.h"

namespace orv::xml {

struct XmlDeclaration {
  size_t length = 0;  // code units taken by the declaration; 0 when there is none
  std::wstring encoding;  // as written; empty when not given
  size_t encodingOffset = 0;
};

// Reads the declaration that `text` starts with, if any. A text starting with
// "<?xml" and whitespace is a declaration and must follow its grammar; the
// error says where it does not.
bool ReadXmlDeclaration(std::wstring_view text, XmlDeclaration& declaration, TextError& error);

}  // namespace orv::xml
