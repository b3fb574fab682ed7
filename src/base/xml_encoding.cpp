#include "base/xml_encoding.h"

#include <algorithm>
#include <array>

#include "base/text_rules.h"
#include "base/utf.h"

namespace orv::xml {
namespace {

using Kind = TextEncoding::Kind;

// No character of the supported encodings takes more than four bytes, so any
// four consecutive cut points hold at least one character boundary.
constexpr size_t kMaxCharBytes = 4;

// A code-page decoder says only whether a whole piece decodes. Positions in
// code-page text are found by decoding it piece by piece, each piece starting
// where the one before ended on a character boundary, so that the cost stays
// linear in the position sought.
constexpr size_t kCodePagePieceBytes = kTextPieceBytes;

struct NamedCodePage {
  const wchar_t* name;
  unsigned codePage;
};

constexpr std::array<NamedCodePage, 16> kCodePages = {{
    {L"GB2312", 936},
    {L"GBK", 936},
    {L"CP936", 936},
    {L"GB18030", 54936},
    {L"BIG5", 950},
    {L"SHIFT_JIS", 932},
    {L"EUC-KR", 949},
    {L"WINDOWS-1250", 1250},
    {L"WINDOWS-1251", 1251},
    {L"WINDOWS-1252", 1252},
    {L"WINDOWS-1253", 1253},
    {L"WINDOWS-1254", 1254},
    {L"WINDOWS-1255", 1255},
    {L"WINDOWS-1256", 1256},
    {L"WINDOWS-1257", 1257},
    {L"WINDOWS-1258", 1258},
}};

// ISO-8859-n is Windows code page 28590 + n; part 12 was never published.
std::optional<unsigned> IsoCodePage(std::wstring_view upper) {
  constexpr std::wstring_view prefix = L"ISO-8859-";
  if (upper.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::wstring_view digits = upper.substr(prefix.size());
  if (digits.empty() || digits.size() > 2 || digits[0] == L'0') return std::nullopt;
  unsigned part = 0;
  for (wchar_t c : digits) {
    if (c < L'0' || c > L'9') return std::nullopt;
    part = part * 10 + static_cast<unsigned>(c - L'0');
  }
  if (part < 1 || part > 15 || part == 12) return std::nullopt;
  return 28590 + part;
}

std::optional<std::wstring> DecodeLatin1(std::string_view bytes) {
  std::wstring out(bytes.size(), L'\0');
  std::transform(bytes.begin(), bytes.end(), out.begin(),
                 [](char b) { return static_cast<wchar_t>(static_cast<unsigned char>(b)); });
  return out;
}

std::optional<std::wstring> DecodeAscii(std::string_view bytes, size_t* invalidAt) {
  const auto high =
      std::find_if(bytes.begin(), bytes.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; });
  if (high != bytes.end()) {
    if (invalidAt) *invalidAt = static_cast<size_t>(high - bytes.begin());
    return std::nullopt;
  }
  return DecodeLatin1(bytes);
}

// The piece of code-page text from `from` that ends on the character boundary
// nearest before `to` (or at it), decoded; nullopt when no such piece decodes.
struct DecodedPiece {
  size_t end;
  std::wstring text;
};
std::optional<DecodedPiece> DecodePieceBefore(unsigned codePage, std::string_view bytes, size_t from, size_t to,
                                              const CodePageDecoder& decoder) {
  for (size_t back = 0; back < kMaxCharBytes && to - back > from; ++back) {
    if (std::optional<std::wstring> text = decoder.Decode(codePage, bytes.substr(from, to - back - from))) {
      return DecodedPiece{to - back, std::move(*text)};
    }
  }
  return std::nullopt;
}

// The longest prefix of `bytes` that decodes: a binary search over cut points.
// A prefix that cuts a character does not decode, so each probe looks for a
// character boundary among the next few cut points. Costs O(n log n) in the
// length, so it is given one piece, not the whole text.
size_t LongestDecodablePrefix(unsigned codePage, std::string_view bytes, const CodePageDecoder& decoder) {
  const auto decodableNear = [&](size_t at, size_t limit) -> std::optional<size_t> {
    for (size_t m = at; m < at + kMaxCharBytes && m < limit; ++m) {
      if (decoder.Decode(codePage, bytes.substr(0, m))) return m;
    }
    return std::nullopt;
  };
  size_t good = 0;                // a prefix known to decode
  size_t bad = bytes.size() + 1;  // no prefix from here on decodes
  while (bad - good > 1) {
    const size_t mid = good + (bad - good) / 2;
    if (const std::optional<size_t> m = decodableNear(mid, bad)) {
      good = *m;
    } else {
      bad = mid;
    }
  }
  return good;
}

// Where the first byte sequence that does not decode begins: whole pieces are
// passed over while they decode, and the first that does not is searched.
size_t CodePageInvalidAt(unsigned codePage, std::string_view bytes, const CodePageDecoder& decoder) {
  size_t from = 0;
  while (from < bytes.size()) {
    const size_t to = std::min(bytes.size(), from + kCodePagePieceBytes);
    const std::optional<DecodedPiece> piece = DecodePieceBefore(codePage, bytes, from, to, decoder);
    if (!piece) return from + LongestDecodablePrefix(codePage, bytes.substr(from, to - from), decoder);
    from = piece->end;
  }
  return from;
}

// The shortest prefix of `bytes` whose decoding reaches `units`: a binary
// search over cut points snapped back to a character boundary.
size_t ShortestPrefixReaching(unsigned codePage, std::string_view bytes, size_t units,
                              const CodePageDecoder& decoder) {
  const auto reaches = [&](size_t m) {
    for (size_t back = 0; back < kMaxCharBytes && back <= m; ++back) {
      if (const std::optional<std::wstring> text = decoder.Decode(codePage, bytes.substr(0, m - back))) {
        return text->size() >= units;
      }
    }
    return false;
  };
  size_t low = 0;
  size_t high = bytes.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (reaches(mid)) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

// The byte offset at which unit `units` of decoded code-page text begins:
// whole pieces are counted while they fall short of it, and the piece that
// reaches it is searched.
size_t CodePageOffsetOfUnit(unsigned codePage, std::string_view bytes, size_t units, const CodePageDecoder& decoder) {
  size_t from = 0;
  size_t counted = 0;  // units decoded from the bytes before `from`
  while (from < bytes.size() && counted < units) {
    const size_t to = std::min(bytes.size(), from + kCodePagePieceBytes);
    const std::optional<DecodedPiece> piece = DecodePieceBefore(codePage, bytes, from, to, decoder);
    if (!piece) {
      // Not text the decoder accepted; search the rest as one.
      return from + ShortestPrefixReaching(codePage, bytes.substr(from), units - counted, decoder);
    }
    if (counted + piece->text.size() >= units) {
      return from + ShortestPrefixReaching(codePage, bytes.substr(from, piece->end - from), units - counted, decoder);
    }
    counted += piece->text.size();
    from = piece->end;
  }
  return from;
}

}  // namespace

std::optional<TextEncoding> EncodingByName(std::wstring_view name) {
  const std::wstring upper = AsciiUpper(name);
  if (upper == L"UTF-8") return TextEncoding{Kind::kUtf8, 0, L"UTF-8"};
  if (upper == L"UTF-16") return TextEncoding{Kind::kUtf16Le, 0, L"UTF-16"};
  if (upper == L"US-ASCII") return TextEncoding{Kind::kAscii, 0, L"US-ASCII"};
  // Latin-1 maps each byte to the code point of the same value; no converter needed.
  if (upper == L"ISO-8859-1") return TextEncoding{Kind::kLatin1, 0, L"ISO-8859-1"};
  if (const std::optional<unsigned> iso = IsoCodePage(upper)) {
    return TextEncoding{Kind::kCodePage, *iso, std::wstring(name)};
  }
  for (const NamedCodePage& known : kCodePages) {
    if (upper == known.name) return TextEncoding{Kind::kCodePage, known.codePage, std::wstring(name)};
  }
  return std::nullopt;
}

std::optional<std::wstring> DecodeText(const TextEncoding& encoding, std::string_view bytes,
                                       const CodePageDecoder& decoder, size_t* invalidAt) {
  switch (encoding.kind) {
    case Kind::kUtf8: return DecodeUtf8(bytes, invalidAt);
    case Kind::kUtf16Le: return DecodeUtf16(bytes, false, invalidAt);
    case Kind::kUtf16Be: return DecodeUtf16(bytes, true, invalidAt);
    case Kind::kAscii: return DecodeAscii(bytes, invalidAt);
    case Kind::kLatin1: return DecodeLatin1(bytes);
    case Kind::kCodePage: {
      std::optional<std::wstring> text = decoder.Decode(encoding.codePage, bytes);
      if (!text && invalidAt) *invalidAt = CodePageInvalidAt(encoding.codePage, bytes, decoder);
      return text;
    }
  }
  return std::nullopt;
}

std::optional<TextPiece> DecodeNextPiece(const TextEncoding& encoding, std::string_view bytes, size_t from,
                                         const CodePageDecoder& decoder, size_t* invalidAt) {
  size_t to = std::min(bytes.size(), from + kCodePagePieceBytes);
  if (to < bytes.size()) {
    switch (encoding.kind) {
      case Kind::kUtf8:
        // Back over continuation bytes to the start of a character. Four in a
        // row never belong to one valid character, and a piece that holds them
        // fails where the whole text would.
        for (size_t back = 0; back + 1 < kMaxCharBytes && (static_cast<unsigned char>(bytes[to]) & 0xC0) == 0x80;
             ++back) {
          --to;
        }
        break;
      case Kind::kUtf16Le:
      case Kind::kUtf16Be: {
        to = from + (to - from) / 2 * 2;
        const size_t high = encoding.kind == Kind::kUtf16Be ? to : to + 1;
        const unsigned char lead = high < bytes.size() ? static_cast<unsigned char>(bytes[high]) : 0;
        if (lead >= 0xDC && lead <= 0xDF) to -= 2;  // a low surrogate stays with its high one
        break;
      }
      case Kind::kAscii:
      case Kind::kLatin1: break;
      case Kind::kCodePage: {
        std::optional<DecodedPiece> piece = DecodePieceBefore(encoding.codePage, bytes, from, to, decoder);
        if (!piece) {
          if (invalidAt) *invalidAt = from + LongestDecodablePrefix(encoding.codePage, bytes.substr(from, to - from), decoder);
          return std::nullopt;
        }
        return TextPiece{piece->end, std::move(piece->text)};
      }
    }
  }
  size_t invalid = 0;
  std::optional<std::wstring> text = DecodeText(encoding, bytes.substr(from, to - from), decoder, &invalid);
  if (!text) {
    if (invalidAt) *invalidAt = from + invalid;
    return std::nullopt;
  }
  return TextPiece{to, std::move(*text)};
}

bool EncodingAvailable(const TextEncoding& encoding, const CodePageDecoder& decoder) {
  return encoding.kind != Kind::kCodePage || decoder.Decode(encoding.codePage, "a").has_value();
}

size_t ByteOffsetOfUnit(const TextEncoding& encoding, std::string_view bytes, size_t units,
                        const CodePageDecoder& decoder) {
  switch (encoding.kind) {
    case Kind::kUtf16Le:
    case Kind::kUtf16Be: return std::min(units * 2, bytes.size());
    case Kind::kAscii:
    case Kind::kLatin1: return std::min(units, bytes.size());
    case Kind::kUtf8: {
      size_t counted = 0;
      size_t i = 0;
      while (i < bytes.size() && counted < units) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        counted += length == 4 ? 2 : 1;  // four-byte forms become surrogate pairs
        i += length;
      }
      return std::min(i, bytes.size());
    }
    case Kind::kCodePage: break;
  }
  return CodePageOffsetOfUnit(encoding.codePage, bytes, units, decoder);
}

}  // namespace orv::xml
