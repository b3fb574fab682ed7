// The character encodings an XML document may be written in, and decoding of
// their bytes to UTF-16. Code pages other than UTF-8/16 go through the
// CodePageDecoder, so this stays platform-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/code_page.h"

namespace orv::xml {

struct TextEncoding {
  enum class Kind { kUtf8, kUtf16Le, kUtf16Be, kAscii, kLatin1, kCodePage };
  Kind kind = Kind::kUtf8;
  unsigned codePage = 0;  // for kCodePage: the Windows code page
  std::wstring name;      // for messages
};

// The encoding an XML declaration names (letter case ignored); nullopt for a
// name we do not know. "UTF-16" names both byte orders; the byte-order mark
// decides between them.
std::optional<TextEncoding> EncodingByName(std::wstring_view name);

// Decodes the whole text; nullopt when the bytes are not valid in the encoding
// or its code page is not available. On failure, `invalidAt` (when given)
// receives where the first byte sequence that does not decode begins.
std::optional<std::wstring> DecodeText(const TextEncoding& encoding, std::string_view bytes,
                                       const CodePageDecoder& decoder, size_t* invalidAt = nullptr);

// The next piece of a text decoded piece by piece, so that a long document is
// never held whole in UTF-16 beside its bytes.
inline constexpr size_t kTextPieceBytes = 64 * 1024;
struct TextPiece {
  size_t end;  // where the next piece starts
  std::wstring text;
};

// Decodes about 64 KiB of `bytes` from `from` (a character boundary), ending on
// a character boundary, or the rest when that is less. The pieces joined are
// DecodeText of the whole; nullopt for a piece that holds bytes not valid in
// the encoding, `invalidAt` (when given) then receiving where the first of
// them begins, counted from the start of `bytes`, as DecodeText gives it.
std::optional<TextPiece> DecodeNextPiece(const TextEncoding& encoding, std::string_view bytes, size_t from,
                                         const CodePageDecoder& decoder, size_t* invalidAt = nullptr);

// True when the decoder can convert this encoding at all (a code page missing
// on the system is not the document's fault and deserves its own message).
bool EncodingAvailable(const TextEncoding& encoding, const CodePageDecoder& decoder);

// The byte offset at which the UTF-16 unit `units` of the decoded text begins.
// Only meaningful for bytes that DecodeText accepted.
size_t ByteOffsetOfUnit(const TextEncoding& encoding, std::string_view bytes, size_t units,
                        const CodePageDecoder& decoder);

}  // namespace orv::xml
