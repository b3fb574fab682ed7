// Turns the bytes of an INI file into wide text, remembering which encoding the
// file was in so that value lengths can be measured in it.
#pragma once

#include <string>
#include <string_view>

namespace orv::i18n {

enum class FileEncoding { kAnsi, kUtf8, kUtf16 };

struct DecodedIniFile {
  std::wstring text;
  FileEncoding encoding = FileEncoding::kUtf8;
};

// UTF-16 (little or big endian) when the bytes start with its byte-order mark;
// otherwise UTF-8 when the bytes after an optional UTF-8 mark are valid UTF-8;
// otherwise the system's ANSI code page. Never fails: bytes that are invalid in
// the chosen encoding are decoded leniently (replacement characters, an odd
// trailing byte dropped) so that garbage still yields some text.
DecodedIniFile DecodeIniFile(std::string_view bytes);

}  // namespace orv::i18n
