#include "base/text_rules.h"

namespace orv {
namespace {

template <typename Char>
std::basic_string<Char> TrimImpl(std::basic_string_view<Char> text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned>(text[first]) <= 32u) ++first;
  while (last > first && static_cast<unsigned>(text[last - 1]) <= 32u) --last;
  return std::basic_string<Char>(text.substr(first, last - first));
}

template <typename Char>
std::basic_string<Char> AsciiUpperImpl(std::basic_string_view<Char> text) {
  std::basic_string<Char> result(text);
  for (Char& c : result) {
    if (c >= Char('a') && c <= Char('z')) c = static_cast<Char>(c - Char('a') + Char('A'));
  }
  return result;
}

}  // namespace

std::wstring Trim(std::wstring_view text) { return TrimImpl(text); }
std::string Trim(std::string_view text) { return TrimImpl(text); }

std::wstring AsciiUpper(std::wstring_view text) { return AsciiUpperImpl(text); }
std::string AsciiUpper(std::string_view text) { return AsciiUpperImpl(text); }

bool SameValue(std::wstring_view a, std::wstring_view b) {
  return AsciiUpper(Trim(a)) == AsciiUpper(Trim(b));
}
bool SameValue(std::string_view a, std::string_view b) {
  return AsciiUpper(Trim(a)) == AsciiUpper(Trim(b));
}

bool IsBlank(std::wstring_view text) { return Trim(text).empty(); }

}  // namespace orv
