/*
 * Converts between bytes in a Windows code page and UTF-16, and gives nullopt where the text would
 * not survive the conversion. Each direction calls the system twice, first for the length and then
 * for the characters. Encoding relies on decoding for its final check, and a stateless object
 * offers the decoding through the CodePageDecoder interface.
 */
#include "win/unicode.h"

#include <windows.h>

#include <climits>

namespace orv::win {

std::optional<std::wstring> DecodeCodePage(unsigned codePage, std::string_view bytes) {
  // The system call treats an input length of 0 as an error, so empty input is answered here.
  if (bytes.empty()) return std::wstring();
  // The system call takes its lengths as int, which a larger size would not fit.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  const int inputLength = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), inputLength, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring out(static_cast<size_t>(length), L'\0');
  if (::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), inputLength, out.data(), length) != length) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> EncodeCodePage(unsigned codePage, std::wstring_view text) {
  if (text.empty()) return std::string();
  if (text.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  const int inputLength = static_cast<int>(text.size());
  // With no flags set the system may put in a look-alike or a default character: U+0100 becomes
  // "A" in code page 1252, which the comparison below then finds to differ.
  const int length = ::WideCharToMultiByte(codePage, 0, text.data(), inputLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::nullopt;
  std::string out(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(codePage, 0, text.data(), inputLength, out.data(), length, nullptr, nullptr);
  // Several code pages refuse the used-default flag, so a round trip tells
  // whether every character had a form there.
  if (DecodeCodePage(codePage, out) != std::optional<std::wstring>(std::wstring(text))) return std::nullopt;
  return out;
}

namespace {

class WindowsCodePageDecoder final : public CodePageDecoder {
 public:
  std::optional<std::wstring> Decode(unsigned codePage, std::string_view bytes) const override {
    return DecodeCodePage(codePage, bytes);
  }
};

}  // namespace

const CodePageDecoder& SystemCodePageDecoder() {
  static const WindowsCodePageDecoder decoder;
  return decoder;
}

}  // namespace orv::win
