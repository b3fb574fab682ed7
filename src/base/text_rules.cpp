/*
 * Holds each text rule once, as a template over the character type; the narrow and wide overloads
 * forward to it. Trimming yields a view into the caller's text, which Trim copies, while SameValue
 * and IsBlank work on the view and allocate nothing. Folding touches ASCII letters only, so no
 * locale plays a part.
 */
#include "base/text_rules.h"

namespace orv {
namespace {

template <typename Char>
std::basic_string_view<Char> TrimViewImpl(std::basic_string_view<Char> text) {
  // Where char is signed, bytes from 0x80 up convert to huge unsigned values, so UTF-8 bytes are
  // never trimmed. In text that is all blank, first meets last and the result is empty.
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned>(text[first]) <= 32u) ++first;
  while (last > first && static_cast<unsigned>(text[last - 1]) <= 32u) --last;
  return text.substr(first, last - first);
}

template <typename Char>
Char UpperImpl(Char c) {
  return c >= Char('a') && c <= Char('z') ? static_cast<Char>(c - Char('a') + Char('A')) : c;
}

template <typename Char>
std::basic_string<Char> AsciiUpperImpl(std::basic_string_view<Char> text) {
  std::basic_string<Char> result(text);
  for (Char& c : result) c = UpperImpl(c);
  return result;
}

template <typename Char>
bool EqualFoldingImpl(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds only where the characters differ: 'k' matches 'K', but U+00E9 does not match U+00C9.
    if (a[i] != b[i] && UpperImpl(a[i]) != UpperImpl(b[i])) return false;
  }
  return true;
}

}  // namespace

std::wstring Trim(std::wstring_view text) { return std::wstring(TrimViewImpl(text)); }
std::string Trim(std::string_view text) { return std::string(TrimViewImpl(text)); }
std::wstring_view TrimView(std::wstring_view text) { return TrimViewImpl(text); }
std::string_view TrimView(std::string_view text) { return TrimViewImpl(text); }

std::wstring AsciiUpper(std::wstring_view text) { return AsciiUpperImpl(text); }
std::string AsciiUpper(std::string_view text) { return AsciiUpperImpl(text); }
wchar_t AsciiUpperChar(wchar_t c) { return UpperImpl(c); }

bool EqualFoldingAscii(std::wstring_view a, std::wstring_view b) { return EqualFoldingImpl(a, b); }
bool EqualFoldingAscii(std::string_view a, std::string_view b) { return EqualFoldingImpl(a, b); }

bool SameValue(std::wstring_view a, std::wstring_view b) { return EqualFoldingImpl(TrimView(a), TrimView(b)); }
bool SameValue(std::string_view a, std::string_view b) { return EqualFoldingImpl(TrimView(a), TrimView(b)); }

bool IsBlank(std::wstring_view text) { return TrimView(text).empty(); }
bool IsBlank(std::string_view text) { return TrimView(text).empty(); }

}  // namespace orv
