// Reader for INI text that has already been decoded to wide characters, with
// the matching rules of the Windows profile-file functions. Platform-free.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Parses once on construction; lookups afterwards are read-only, so one reader
// may be shared between threads.
//
// Rules:
// - "[name]" opens a section; text after the "]" is ignored. A line that starts
//   with "[" but has no "]" is ignored.
// - "key=value" belongs to the section above it; lines before the first section,
//   lines without "=", lines with an empty key and lines starting with ";" are
//   ignored.
// - Section and key names are trimmed of spaces and tabs and match with the
//   ASCII letters folded; the first section and the first key of a name win, so
//   a repeated section or key is passed over.
// - A value is the text after the first "=", trimmed of spaces and tabs, then
//   stripped of one pair of surrounding quotes when it starts and ends with the
//   same quote character (" or ') and is at least two characters long.
// - Lines end with CR LF, LF or CR.
// Parsing is linear in the length of the text and never fails.
class IniReader {
 public:
  IniReader() = default;
  explicit IniReader(std::wstring_view text);

  // The value of the key, or nullopt when the section or the key is missing.
  // A key written with nothing after "=" gives an empty text.
  std::optional<std::wstring> Find(std::wstring_view section, std::wstring_view key) const;

 private:
  using Section = std::map<std::wstring, std::wstring, std::less<>>;
  std::map<std::wstring, Section, std::less<>> sections_;  // keyed by folded names
};

}  // namespace orv
