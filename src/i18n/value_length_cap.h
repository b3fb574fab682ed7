// The profile-file functions hand out at most 2047 bytes of a value; values
// are cut the same way, measured in the encoding of the file they came from.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "i18n/ini_file_decoding.h"

namespace orv::i18n {

// Bytes for ANSI and UTF-8 files, UTF-16 code units for UTF-16 files.
inline constexpr size_t kMaxValueLength = 2047;

// The longest start of `value` whose length in `encoding` is at most
// kMaxValueLength, never ending inside a character: a double-byte ANSI
// character, a UTF-8 sequence or a UTF-16 surrogate pair is kept whole or
// dropped whole. ANSI lengths are those of the system's ANSI code page.
std::wstring CapValueLength(std::wstring_view value, FileEncoding encoding);

}  // namespace orv::i18n
