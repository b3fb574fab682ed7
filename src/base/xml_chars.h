// Character classes of XML 1.0 (fifth edition), on UTF-16 code units and code
// points. Platform-free.
#pragma once

#include <cstddef>
#include <string_view>

namespace orv::xml {

constexpr bool IsXmlWhitespace(wchar_t c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

constexpr bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Char ::= #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] | [#x10000-#x10FFFF]
constexpr bool IsXmlChar(char32_t cp) {
  if (cp >= 0x20) return cp <= 0xD7FF || (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
  return cp == 0x09 || cp == 0x0A || cp == 0x0D;
}

constexpr bool IsNameStartChar(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_' || cp == ':';
  }
  return (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xF6) || (cp >= 0xF8 && cp <= 0x2FF) ||
         (cp >= 0x370 && cp <= 0x37D) || (cp >= 0x37F && cp <= 0x1FFF) || (cp >= 0x200C && cp <= 0x200D) ||
         (cp >= 0x2070 && cp <= 0x218F) || (cp >= 0x2C00 && cp <= 0x2FEF) || (cp >= 0x3001 && cp <= 0xD7FF) ||
         (cp >= 0xF900 && cp <= 0xFDCF) || (cp >= 0xFDF0 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0xEFFFF);
}

constexpr bool IsNameChar(char32_t cp) {
  return IsNameStartChar(cp) || cp == '-' || cp == '.' || (cp >= '0' && cp <= '9') || cp == 0xB7 ||
         (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x203F && cp <= 0x2040);
}

// Position of the first code unit that does not belong to an XML character
// (a control character, U+FFFE, U+FFFF or an unpaired surrogate); npos when
// every character is allowed.
size_t FindDisallowedChar(std::wstring_view text);

}  // namespace orv::xml
