/*
 * Settles on an encoding from the leading bytes, then decodes with a strict decoder and turns to a
 * lenient one only when the strict one refuses the bytes. A byte-order mark decides the encoding
 * for good. Without one, valid UTF-8 wins, so plain ASCII text is reported as UTF-8 and not as
 * ANSI.
 */
#include "i18n/ini_file_decoding.h"

#include <windows.h>

#include <climits>

#include "base/code_page.h"
#include "base/utf.h"
#include "win/unicode.h"

namespace orv::i18n {
namespace {

// MultiByteToWideChar without MB_ERR_INVALID_CHARS: invalid bytes become
// replacement characters instead of failing the whole file.
std::wstring DecodeCodePageLeniently(unsigned codePage, std::string_view bytes) {
  // The Windows call takes its length as an int and treats zero as an error, so empty input and
  // input above INT_MAX bytes both give an empty text here.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return std::wstring();
  const int inputLength = static_cast<int>(bytes.size());
  // This call only measures; the second one fills a buffer of exactly that many characters.
  const int length = ::MultiByteToWideChar(codePage, 0, bytes.data(), inputLength, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(length), L'\0');
  const int written = ::MultiByteToWideChar(codePage, 0, bytes.data(), inputLength, out.data(), length);
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return out;
}

// Keeps unpaired surrogates as they are; the INI rules do not care about them.
std::wstring DecodeUtf16Leniently(std::string_view bytes, bool bigEndian) {
  std::wstring out;
  out.reserve(bytes.size() / 2);
  // Stops before a lone last byte: 5 bytes give two units and the fifth is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned char a = static_cast<unsigned char>(bytes[i]);
    const unsigned char b = static_cast<unsigned char>(bytes[i + 1]);
    // The bytes 41 00 become 0x0041 in little endian and 0x4100 in big endian.
    out.push_back(static_cast<wchar_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  return out;
}

DecodedIniFile DecodeUtf16File(std::string_view body, bool bigEndian) {
  std::optional<std::wstring> strict = DecodeUtf16(body, bigEndian);
  return {strict ? std::move(*strict) : DecodeUtf16Leniently(body, bigEndian), FileEncoding::kUtf16};
}

}  // namespace

DecodedIniFile DecodeIniFile(std::string_view bytes) {
  const ByteOrderMark mark = DetectByteOrderMark(bytes);
  const std::string_view body = bytes.substr(ByteOrderMarkLength(mark));
  switch (mark) {
    case ByteOrderMark::kUtf16Le:
      return DecodeUtf16File(body, false);
    case ByteOrderMark::kUtf16Be:
      return DecodeUtf16File(body, true);
    case ByteOrderMark::kUtf8:
      // The mark declares UTF-8, so a damaged byte is damage, not a hint of ANSI.
      if (std::optional<std::wstring> text = DecodeUtf8(body)) return {std::move(*text), FileEncoding::kUtf8};
      return {DecodeCodePageLeniently(CP_UTF8, body), FileEncoding::kUtf8};
    case ByteOrderMark::kNone:
      break;
  }
  if (std::optional<std::wstring> text = DecodeUtf8(bytes)) return {std::move(*text), FileEncoding::kUtf8};
  // ANSI comes after UTF-8 because ANSI text with accented or Chinese letters seldom happens to be
  // valid UTF-8, while UTF-8 bytes often pass as ANSI.
  if (std::optional<std::wstring> text = win::DecodeCodePage(kAnsiCodePage, bytes)) {
    return {std::move(*text), FileEncoding::kAnsi};
  }
  return {DecodeCodePageLeniently(CP_ACP, bytes), FileEncoding::kAnsi};
}

}  // namespace orv::i18n
