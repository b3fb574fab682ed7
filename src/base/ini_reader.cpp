/*
 * Turns INI text into a map of sections, each a map of keys to values, in one pass over the lines.
 * The section opened last is the only state carried from line to line. Names are trimmed and
 * folded alike when stored and when looked up, so the two sides must change together.
 */
#include "base/ini_reader.h"

#include "base/text_rules.h"

namespace orv {
namespace {

bool IsBlankChar(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view TrimBlanks(std::wstring_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlankChar(text[first])) ++first;
  while (last > first && IsBlankChar(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::wstring_view StripQuotes(std::wstring_view value) {
  // The length check keeps a lone quote character from counting as both ends of a pair.
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Calls `onLine` with each line, without its line end.
template <typename OnLine>
void ForEachLine(std::wstring_view text, OnLine onLine) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(L"\r\n", start);
    if (end == std::wstring_view::npos) end = text.size();
    onLine(text.substr(start, end - start));
    // Steps onto the LF of a CR LF pair, so that the pair ends one line and not two.
    if (end < text.size() && text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n') ++end;
    start = end + 1;
  }
}

}  // namespace

IniReader::IniReader(std::wstring_view text) {
  // Null while no section is open or while the open one repeats an earlier name.
  Section* current = nullptr;
  ForEachLine(text, [&](std::wstring_view rawLine) {
    const std::wstring_view line = TrimBlanks(rawLine);
    if (line.empty() || line.front() == L';') return;
    if (line.front() == L'[') {
      const size_t close = line.find(L']');
      if (close == std::wstring_view::npos) return;
      // For "[ab]" the bracket is at 3, so two characters are taken from index 1.
      const auto [it, inserted] = sections_.try_emplace(AsciiUpper(TrimBlanks(line.substr(1, close - 1))));
      current = inserted ? &it->second : nullptr;
      return;
    }
    if (current == nullptr) return;
    const size_t equals = line.find(L'=');
    if (equals == std::wstring_view::npos) return;
    const std::wstring_view key = TrimBlanks(line.substr(0, equals));
    if (key.empty()) return;
    // An existing key keeps its value. The split is at the first "=", so "a=b=c" stores "b=c"
    // under "A".
    current->try_emplace(AsciiUpper(key), StripQuotes(TrimBlanks(line.substr(equals + 1))));
  });
}

std::optional<std::wstring> IniReader::Find(std::wstring_view section, std::wstring_view key) const {
  const auto sectionIt = sections_.find(AsciiUpper(TrimBlanks(section)));
  if (sectionIt == sections_.end()) return std::nullopt;
  const auto keyIt = sectionIt->second.find(AsciiUpper(TrimBlanks(key)));
  if (keyIt == sectionIt->second.end()) return std::nullopt;
  return keyIt->second;
}

}  // namespace orv
