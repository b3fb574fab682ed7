/*
 * Turns UTF-16 text into the raw bytes of a text file, one branch per encoding form. The two
 * UTF-16 forms share one helper that differs only in byte order, and the other forms go through
 * the program's own converters.
 */
#include "support/encoded_text.h"

#include <gtest/gtest.h>

#include "base/utf.h"
#include "win/unicode.h"

namespace orv::test {
namespace {

std::string Utf16Bytes(std::wstring_view text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2 + 2);
  auto put = [&](unsigned unit) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
  };
  // The mark takes the same path as the text, so its bytes follow the chosen order: FF FE for
  // little-endian, FE FF for big-endian.
  put(0xFEFF);
  for (wchar_t c : text) put(static_cast<unsigned>(c));
  return out;
}

}  // namespace

std::string EncodeTextFile(std::wstring_view text, TextFileForm form) {
  switch (form) {
    case TextFileForm::kUtf16LeBom:
      return Utf16Bytes(text, false);
    case TextFileForm::kUtf16BeBom:
      return Utf16Bytes(text, true);
    case TextFileForm::kUtf8Bom:
      return "\xEF\xBB\xBF" + EncodeUtf8(text);
    case TextFileForm::kUtf8:
      return EncodeUtf8(text);
    case TextFileForm::kGbk: {
      std::optional<std::string> bytes = win::EncodeCodePage(936, text);
      // EXPECT_TRUE does not stop the test, so the function still returns, with an empty string.
      EXPECT_TRUE(bytes.has_value()) << "text has no GBK form";
      return bytes.value_or(std::string());
    }
  }
  return std::string();
}

const char* TextFileFormName(TextFileForm form) {
  switch (form) {
    case TextFileForm::kUtf16LeBom: return "UTF-16 LE with BOM";
    case TextFileForm::kUtf16BeBom: return "UTF-16 BE with BOM";
    case TextFileForm::kUtf8Bom: return "UTF-8 with BOM";
    case TextFileForm::kUtf8: return "UTF-8";
    case TextFileForm::kGbk: return "GBK";
  }
  return "?";
}

}  // namespace orv::test
