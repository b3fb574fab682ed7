// The text a release's signature covers, built from the parsed manifest and not
// from its bytes, so that formatting and encoding play no part:
//
//   orv-manifest-1 LF
//   <sequence> LF
//   <mainversion> LF
//   for every child of Struct, in document order:
//   <filename> TAB <dir> TAB <version> TAB <downaddress> TAB <size> TAB <sha256> LF
//
// every value trimmed, the whole in UTF-8. The publisher's tool and the
// updater both build it here. Platform-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/xml_reader.h"

namespace orv::manifest {

inline constexpr std::wstring_view kSequence = L"sequence";
inline constexpr std::wstring_view kSignature = L"signature";

struct CanonicalText {
  std::string text;       // UTF-8; empty when `error` is set
  std::wstring error;     // why the manifest cannot be signed
  bool Ok() const { return error.empty(); }
};

// `document` is a parsed manifest. Fails for a manifest without RootNode, for
// an element that cannot be read, and for a value holding a TAB or a line break.
CanonicalText BuildCanonicalText(const xml::Document& document);

// The trimmed `sequence` of RootNode as a whole number; nullopt when it is
// missing or not one.
std::optional<unsigned long long> ReadSequence(const xml::Document& document);

// The trimmed text of RootNode's `signature`; empty when there is none.
std::wstring ReadSignatureText(const xml::Document& document);

}  // namespace orv::manifest
