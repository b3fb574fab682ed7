// UTF-16 conversions at the edges of the program, on the Windows converter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/code_page.h"

namespace orv::win {

// Decodes bytes of a Windows code page (kAnsiCodePage for the system's ANSI code
// page); nullopt when the code page is unknown or a byte sequence is invalid in it.
std::optional<std::wstring> DecodeCodePage(unsigned codePage, std::string_view bytes);

// Encodes UTF-16 into a code page; nullopt when a character has no form there.
std::optional<std::string> EncodeCodePage(unsigned codePage, std::wstring_view text);

// The process-wide decoder on MultiByteToWideChar, for the platform-free readers.
const CodePageDecoder& SystemCodePageDecoder();

}  // namespace orv::win
