#include "base/xml_chars.h"

namespace orv::xml {

size_t FindDisallowedChar(std::wstring_view text) {
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const wchar_t c = text[i];
    if (c >= 0x20 && c < 0xD800) continue;  // the common case, kept first
    if (IsHighSurrogate(c)) {
      if (i + 1 < n && IsLowSurrogate(text[i + 1])) {
        ++i;
        continue;
      }
      return i;
    }
    if (!IsXmlChar(static_cast<char32_t>(c))) return i;  // also a lone low surrogate
  }
  return std::wstring_view::npos;
}

}  // namespace orv::xml
