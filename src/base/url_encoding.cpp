/*
 * Escapes URL text in one pass: allowed characters are copied, and the others go through UTF-8 and
 * come out as one %XX per byte. A surrogate pair has to be handed on whole, since each half alone
 * would become U+FFFD.
 */
#include "base/url_encoding.h"

#include "base/utf.h"

namespace orv {
namespace {

// RFC 3986 unreserved and reserved characters, plus "%".
bool MayStayAsIs(wchar_t c) {
  if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) return true;
  // The view leaves out the literal's terminator, so a NUL in the text is not found and becomes
  // %00.
  return std::wstring_view(L"-._~:/?#[]@!$&'()*+,;=%").find(c) != std::wstring_view::npos;
}

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendPercentEncoded(std::wstring& out, std::wstring_view characters) {
  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  // U+00E9 gives the bytes C3 A9 and so %C3%A9.
  for (const char byte : EncodeUtf8(characters)) {
    const unsigned char b = static_cast<unsigned char>(byte);
    out.push_back(L'%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
}

}  // namespace

std::wstring EncodeUrlText(std::wstring_view url) {
  std::wstring out;
  out.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    const wchar_t c = url[i];
    if (MayStayAsIs(c)) {
      out.push_back(c);
    } else if (IsHighSurrogate(c) && i + 1 < url.size() && IsLowSurrogate(url[i + 1])) {
      // A pair is one code point and one UTF-8 sequence.
      AppendPercentEncoded(out, url.substr(i, 2));
      ++i;
    } else {
      AppendPercentEncoded(out, url.substr(i, 1));
    }
  }
  return out;
}

}  // namespace orv
