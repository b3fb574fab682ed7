/*
 * Decodes the bytes of a file, hands the text to an INI reader and answers lookups from it. Read
 * goes through Find, so both give values cut by the encoding the file was in; the caller's default
 * text is returned uncut.
 */
#include "i18n/language_file.h"

#include "i18n/value_length_cap.h"
#include "win/whole_file.h"

namespace orv::i18n {

LanguageFile LanguageFile::Load(const std::wstring& path) {
  return FromBytes(win::ReadWholeFile(path).value_or(std::string()));
}

LanguageFile LanguageFile::FromBytes(std::string_view bytes) {
  const DecodedIniFile decoded = DecodeIniFile(bytes);
  return LanguageFile(IniReader(decoded.text), decoded.encoding);
}

std::optional<std::wstring> LanguageFile::Find(std::wstring_view section, std::wstring_view key) const {
  std::optional<std::wstring> value = ini_.Find(section, key);
  // The cut needs the file's encoding, since the same text takes a different number of bytes in
  // each.
  if (value) return CapValueLength(*value, encoding_);
  return std::nullopt;
}

std::wstring LanguageFile::Read(std::wstring_view section, std::wstring_view key,
                                std::wstring_view defaultText) const {
  std::optional<std::wstring> value = Find(section, key);
  return value ? std::move(*value) : std::wstring(defaultText);
}

}  // namespace orv::i18n
