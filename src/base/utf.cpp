/*
 * Converts between UTF-16 wide text and bytes, and tells byte-order marks apart. Decoding is
 * strict: the first bad sequence ends it, and its byte offset is reported. Encoding always
 * succeeds, because AppendUtf8 replaces an unpaired surrogate with U+FFFD. The mark functions only
 * inspect; neither decoder strips a mark, so a caller that wants it gone skips ByteOrderMarkLength
 * bytes first.
 */
#include "base/utf.h"

namespace orv {
namespace {

// Writes `cp` at `out` as one or two UTF-16 units; returns the next position.
wchar_t* PutCodePoint(wchar_t* out, char32_t cp) {
  if (cp >= 0x10000) {
    // Leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, then D83D and DE00.
    cp -= 0x10000;
    *out++ = static_cast<wchar_t>(0xD800 + (cp >> 10));
    *out++ = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  } else {
    *out++ = static_cast<wchar_t>(cp);
  }
  return out;
}

}  // namespace

// Both decoders size their result once: no sequence of n bytes decodes to more
// than n UTF-16 units (UTF-8), or n / 2 (UTF-16). Writing through a pointer
// keeps the loop free of the per-character checks of push_back.
std::optional<std::wstring> DecodeUtf8(std::string_view bytes, size_t* invalidAt) {
  const auto invalid = [&](size_t at) -> std::optional<std::wstring> {
    if (invalidAt) *invalidAt = at;
    return std::nullopt;
  };
  std::wstring out(bytes.size(), L'\0');
  wchar_t* const first = out.data();
  wchar_t* next = first;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const unsigned char lead = in[i];
    if (lead < 0x80) {
      *next++ = static_cast<wchar_t>(lead);
      ++i;
      continue;
    }
    int extra;
    char32_t cp;
    char32_t minimum;
    // C0 and C1 could only begin overlong two-byte forms, and leads above F4 lie past U+10FFFF, so
    // neither has a branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
      return invalid(i);
    }
    // A sequence that is cut short, has a bad continuation byte or decodes to a
    // value it may not have is refused where it begins.
    if (n - i <= static_cast<size_t>(extra)) return invalid(i);
    for (int k = 1; k <= extra; ++k) {
      const unsigned char continuation = in[i + k];
      // Every continuation byte has the form 10xxxxxx and adds six bits to cp.
      if ((continuation & 0xC0) != 0x80) return invalid(i);
      cp = (cp << 6) | (continuation & 0x3F);
    }
    // Catches what the lead byte alone does not show: E0 80 80 decodes to 0, below the minimum of
    // 0x800, and ED A0 80 to the surrogate D800.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid(i);
    next = PutCodePoint(next, cp);
    i += extra + 1;
  }
  // Multi-byte sequences yield fewer units than bytes, so the unused tail is cut off.
  out.resize(static_cast<size_t>(next - first));
  return out;
}

std::optional<std::wstring> DecodeUtf16(std::string_view bytes, bool bigEndian, size_t* invalidAt) {
  const auto invalid = [&](size_t at) -> std::optional<std::wstring> {
    if (invalidAt) *invalidAt = at;
    return std::nullopt;
  };
  // Rounds down, so an odd last byte is never read as half a unit.
  const size_t units = bytes.size() / 2;
  const auto unitAt = [&](size_t u) {
    const unsigned char a = static_cast<unsigned char>(bytes[2 * u]);
    const unsigned char b = static_cast<unsigned char>(bytes[2 * u + 1]);
    return static_cast<wchar_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  const auto isLow = [](wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
  std::wstring out(units, L'\0');
  wchar_t* next = out.data();
  for (size_t u = 0; u < units; ++u) {
    const wchar_t c = unitAt(u);
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate at the very end is refused too. The offset is in bytes, hence twice the
      // unit index.
      if (u + 1 >= units || !isLow(unitAt(u + 1))) return invalid(2 * u);
      *next++ = c;
      *next++ = unitAt(++u);
    } else if (isLow(c)) {
      return invalid(2 * u);
    } else {
      *next++ = c;
    }
  }
  // Checked after the loop, so that an unpaired surrogate earlier in the text is reported first.
  // No resize is needed on success: each unit read wrote exactly one.
  if (bytes.size() % 2 != 0) return invalid(bytes.size() - 1);
  return out;
}

std::string EncodeUtf8(std::wstring_view text) {
  std::string out;
  // A lower bound only, since a unit can take up to three bytes; the string grows when needed.
  out.reserve(text.size());
  AppendUtf8(out, text);
  return out;
}

void AppendUtf8(std::string& out, std::wstring_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = static_cast<char16_t>(text[i]);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0 9F 98 80.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
      // Skips the low half, which would otherwise be encoded again as U+FFFD.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

ByteOrderMark DetectByteOrderMark(std::string_view bytes) {
  // Each size test keeps shorter input, the empty one included, from matching; it falls through to
  // kNone.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return ByteOrderMark::kUtf8;
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return ByteOrderMark::kUtf16Le;
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return ByteOrderMark::kUtf16Be;
  return ByteOrderMark::kNone;
}

size_t ByteOrderMarkLength(ByteOrderMark mark) {
  switch (mark) {
    case ByteOrderMark::kUtf8: return 3;
    case ByteOrderMark::kUtf16Le:
    case ByteOrderMark::kUtf16Be: return 2;
    case ByteOrderMark::kNone: break;
  }
  return 0;
}

}  // namespace orv
