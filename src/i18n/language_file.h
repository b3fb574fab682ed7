// A language file (or any settings file in INI form) read the way the Windows
// profile-file functions read it: encoding detected from the bytes, names
// matched without regard to letter case, values cut at 2047 bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/ini_reader.h"
#include "i18n/ini_file_decoding.h"

namespace orv::i18n {

// Read entirely when loaded; afterwards immutable, so it may be read from any
// thread without locking.
class LanguageFile {
 public:
  // Never fails: a missing or unreadable file reads as an empty one, so every
  // lookup gives its default.
  static LanguageFile Load(const std::wstring& path);
  static LanguageFile FromBytes(std::string_view bytes);

  // The value of the key, or nullopt when the section or the key is missing.
  std::optional<std::wstring> Find(std::wstring_view section, std::wstring_view key) const;

  // The value of the key, or `defaultText` when the section or the key is
  // missing. A key written with an empty value gives an empty text.
  std::wstring Read(std::wstring_view section, std::wstring_view key, std::wstring_view defaultText) const;

  FileEncoding Encoding() const { return encoding_; }

 private:
  LanguageFile(IniReader ini, FileEncoding encoding) : ini_(std::move(ini)), encoding_(encoding) {}

  IniReader ini_;
  FileEncoding encoding_;
};

}  // namespace orv::i18n
