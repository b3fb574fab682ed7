// Strict UTF-8 and UTF-16 conversions. Platform-free; wide text is UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Decodes UTF-8; nullopt for bytes that are not valid UTF-8 (overlong forms,
// surrogates, code points past U+10FFFF, truncated sequences). On failure,
// `invalidAt` (when given) receives the byte offset at which the first
// sequence that does not decode begins.
std::optional<std::wstring> DecodeUtf8(std::string_view bytes, size_t* invalidAt = nullptr);

// Decodes UTF-16 in the given byte order; nullopt for an odd byte count or an
// unpaired surrogate. On failure, `invalidAt` (when given) receives the byte
// offset of the first unit that does not decode: an unpaired surrogate, else
// the odd last byte.
std::optional<std::wstring> DecodeUtf16(std::string_view bytes, bool bigEndian, size_t* invalidAt = nullptr);

// Encodes UTF-16 as UTF-8. An unpaired surrogate becomes U+FFFD.
std::string EncodeUtf8(std::wstring_view text);
// The same, appended to `out`.
void AppendUtf8(std::string& out, std::wstring_view text);

// Recognised byte-order marks.
enum class ByteOrderMark { kNone, kUtf8, kUtf16Le, kUtf16Be };
ByteOrderMark DetectByteOrderMark(std::string_view bytes);
size_t ByteOrderMarkLength(ByteOrderMark mark);

}  // namespace orv
