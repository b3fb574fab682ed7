#include "i18n/value_length_cap.h"

#include <windows.h>

namespace orv::i18n {
namespace {

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// How many code units make up the character that starts at `at`.
size_t CharacterUnits(std::wstring_view text, size_t at) {
  return IsHighSurrogate(text[at]) && at + 1 < text.size() && IsLowSurrogate(text[at + 1]) ? 2 : 1;
}

size_t Utf8Length(std::wstring_view character) {
  if (character.size() == 2) return 4;
  const wchar_t c = character.front();
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  return 3;  // an unpaired surrogate is written as U+FFFD, also three bytes
}

size_t AnsiLength(std::wstring_view character) {
  const int length = ::WideCharToMultiByte(CP_ACP, 0, character.data(), static_cast<int>(character.size()), nullptr,
                                           0, nullptr, nullptr);
  // A character the converter refuses still stands for at least one byte.
  return length > 0 ? static_cast<size_t>(length) : 1;
}

size_t EncodedLength(std::wstring_view character, FileEncoding encoding) {
  switch (encoding) {
    case FileEncoding::kUtf16:
      return character.size();
    case FileEncoding::kUtf8:
      return Utf8Length(character);
    case FileEncoding::kAnsi:
      return AnsiLength(character);
  }
  return character.size();
}

}  // namespace

std::wstring CapValueLength(std::wstring_view value, FileEncoding encoding) {
  size_t used = 0;
  size_t at = 0;
  while (at < value.size()) {
    const std::wstring_view character = value.substr(at, CharacterUnits(value, at));
    used += EncodedLength(character, encoding);
    if (used > kMaxValueLength) break;
    at += character.size();
  }
  return std::wstring(value.substr(0, at));
}

}  // namespace orv::i18n
