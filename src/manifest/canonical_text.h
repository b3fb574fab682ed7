// What a release's signature covers, read from the parsed manifest and not
// from its bytes, so that formatting and encoding play no part. The signed
// text is
//
//   orv-manifest-1 LF
//   <sequence> LF
//   <mainversion> LF
//   for every child of Struct, in document order:
//   <filename> TAB <dir> TAB <version> TAB <downaddress> TAB <size> TAB <sha256> LF
//
// every value trimmed, the whole in UTF-8. The publisher's tool and the
// updater both read it here, and the updater installs from exactly these
// values (SignedContent), never from a second reading of the document.
// Platform-free.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml_reader.h"
#include "manifest/manifest_reader.h"

namespace orv::manifest {

inline constexpr std::wstring_view kSequence = L"sequence";
inline constexpr std::wstring_view kSignature = L"signature";

// One child of Struct as signed: the six values, trimmed. A child that is no
// element lacks every element and reads as six empty values.
struct SignedEntry {
  std::wstring_view fileName;
  std::wstring_view dir;
  std::wstring_view version;
  std::wstring_view downAddress;
  std::wstring_view size;
  std::wstring_view sha256;
};

// The values are views into the document they were read from (and into
// `joined`): the content is valid while that document lives.
struct SignedContent {
  std::wstring_view sequence;     // trimmed; empty when RootNode has none
  std::wstring_view mainVersion;  // trimmed; empty when RootNode has none
  std::vector<SignedEntry> entries;
  JoinedTexts joined;
};

struct SignedContentReading {
  std::optional<SignedContent> content;
  std::wstring error;  // why the manifest cannot be signed; empty when `content` is there
};

// Fails for a manifest without RootNode, for an element among the signed ones
// that cannot be read, and for a value holding a TAB or a line break. The
// content points into `document`, which must outlive it.
SignedContentReading ReadSignedContent(const xml::Document& document);

// The text a signature covers (UTF-8), handed to `piece` in order, a few tens
// of kilobytes at a time, so that it need never be held whole.
void WriteCanonicalText(const SignedContent& content, const std::function<void(std::string_view)>& piece);
// The whole text.
std::string CanonicalTextOf(const SignedContent& content);

struct CanonicalText {
  std::string text;       // UTF-8; empty when `error` is set
  std::wstring error;     // why the manifest cannot be signed
  bool Ok() const { return error.empty(); }
};

// ReadSignedContent then CanonicalTextOf.
CanonicalText BuildCanonicalText(const xml::Document& document);

// The trimmed `sequence` of RootNode read with ReadWholeNumber; nullopt when
// it is missing, unreadable or not one.
std::optional<std::uint64_t> ReadSequence(const xml::Document& document);

// The trimmed text of RootNode's `signature`; empty when there is none.
std::wstring ReadSignatureText(const xml::Document& document);

}  // namespace orv::manifest
