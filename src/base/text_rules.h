// Text rules shared by every reader: trimming and the value comparison used for
// file names, folders and versions. Platform-free.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// Removes leading and trailing characters whose code is 32 (space) or lower.
std::wstring Trim(std::wstring_view text);
std::string Trim(std::string_view text);
// The same, as a view of `text`.
std::wstring_view TrimView(std::wstring_view text);
std::string_view TrimView(std::string_view text);

// Turns the ASCII letters a to z into A to Z; every other character stays.
std::wstring AsciiUpper(std::wstring_view text);
std::string AsciiUpper(std::string_view text);
// The same for one character.
wchar_t AsciiUpperChar(wchar_t c);

// True when `a` and `b` are equal character for character once a-z are
// folded to A-Z in both (AsciiUpper(a) == AsciiUpper(b), without the copies).
bool EqualFoldingAscii(std::wstring_view a, std::wstring_view b);
bool EqualFoldingAscii(std::string_view a, std::string_view b);

// Two names, folders or versions are the same value when, trimmed and with
// a-z folded to A-Z, they are equal character for character.
bool SameValue(std::wstring_view a, std::wstring_view b);
bool SameValue(std::string_view a, std::string_view b);

// True when the text is empty after trimming.
bool IsBlank(std::wstring_view text);
bool IsBlank(std::string_view text);

}  // namespace orv
