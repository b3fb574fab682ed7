// What a release's signature covers, read from the parsed manifest and not
// from its bytes, so that formatting and encoding play no part. The publisher's
// tool and the updater both read it here, and the updater installs from exactly
// these values (SignedContent), never from a second reading of the document.
// Platform-free.
//
// The signed text, in UTF-8, of the form every manifest is signed in now
// (CanonicalForm::kEveryElement) covers every element a reader may take (see
// signed_elements.h), and a manifest holding anything besides cannot be signed
// or believed:
//
//   orv-manifest-2 LF
//   for every child element of RootNode, in document order, but its first
//   `signature`:
//     the first Struct:  Struct LF
//                        for every child of it (an entry), in document order:
//                          TAB <entry's element name> LF
//                          for every child element of the entry, in document order:
//                            TAB TAB <name> TAB <value> LF
//     the first updater: updater LF
//                        for every child of it, in document order:
//                          one holding elements: as an entry of Struct
//                          any other:            TAB <name> TAB <value> LF
//     any other:         <name> TAB <value> LF
//
// A value is the element's text as the XML reads (references resolved, text
// and CDATA joined, line ends as XML reads them), untrimmed, with "\" written
// as "\\", TAB as "\t", LF as "\n" and CR as "\r", so that it can hold any
// character and still end at its line. Names are XML names: they hold none of
// these. A line's leading TABs tell its kind.
//
// The older form (CanonicalForm::kSixValues) covers six values of each entry
// and nothing else; it is read only to judge a local version record that an
// older updater stored:
//
//   orv-manifest-1 LF
//   <sequence> LF
//   <mainversion> LF
//   for every child of Struct, in document order:
//   <filename> TAB <dir> TAB <version> TAB <downaddress> TAB <size> TAB <sha256> LF
//
// every value trimmed; a value holding a TAB or line break cannot be signed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml_reader.h"
#include "manifest/manifest_reader.h"
#include "manifest/signed_elements.h"

namespace orv::manifest {

inline constexpr std::wstring_view kSequence = L"sequence";
inline constexpr std::wstring_view kSignature = L"signature";

enum class CanonicalForm : std::uint8_t {
  kSixValues,     // "orv-manifest-1": local version records of older updaters only
  kEveryElement,  // "orv-manifest-2": what is signed and believed now
};

// One child of Struct (or an entry of `updater`) as the release uses it: the
// six values, trimmed. In the older form a child that is no element reads as
// six empty values.
struct SignedEntry {
  std::wstring_view fileName;
  std::wstring_view dir;
  std::wstring_view version;
  std::wstring_view downAddress;
  std::wstring_view size;
  std::wstring_view sha256;
  // The block map's three values; read in the form of every element only (the
  // older form never signed them), empty where the entry has none.
  std::wstring_view blockMap;
  std::wstring_view blockMapSize;
  std::wstring_view blockMapSha256;
  // The values of its compressed form and patches (transfer_forms.h), first
  // element of each name, in document order; in the form of every element only.
  std::vector<std::pair<std::wstring_view, std::wstring_view>> transferValues;
};

// The updater's own release: the first `updater` of RootNode.
struct SignedUpdaterSection {
  std::wstring_view version;  // trimmed; empty when it has none
  std::vector<SignedEntry> files;
};

// The values are views into the document they were read from (and into
// `joined`): the content is valid while that document lives.
struct SignedContent {
  CanonicalForm form = CanonicalForm::kEveryElement;
  std::wstring_view sequence;     // trimmed; empty when RootNode has none
  std::wstring_view mainVersion;  // trimmed; empty when RootNode has none
  std::vector<SignedEntry> entries;
  // The form of every element only (the older form signed neither):
  std::optional<std::wstring_view> expires;       // trimmed; absent when RootNode has none
  std::optional<SignedUpdaterSection> updater;    // absent when RootNode has none
  std::vector<SignedElement> elements;  // kEveryElement: every signed element, in document order
  JoinedTexts joined;
  // Of a content read by ReadHashedSignedContent, whose `elements` stay empty:
  // the SHA-256 (32 bytes) of its canonical text, and of that text without
  // the first `expires` of RootNode, both hashed as the document was walked.
  std::optional<std::string> hashedDigest;
  std::optional<std::string> hashedDigestWithoutExpiry;
};

struct SignedContentReading {
  std::optional<SignedContent> content;
  std::wstring error;  // why the manifest cannot be signed; empty when `content` is there
};

// Fails for a manifest without RootNode; in the form of every element, for
// content no signature covers (the error names it); in the older form, for an
// element among its six values that cannot be read or that holds a TAB or a
// line break. The content points into `document`, which must outlive it.
SignedContentReading ReadSignedContent(const xml::Document& document,
                                       CanonicalForm form = CanonicalForm::kEveryElement);

// ReadSignedContent in the form of every element for a reader that needs the
// digests of the canonical text but not the text: each signed element is
// hashed as it is found instead of kept (hashedDigest,
// hashedDigestWithoutExpiry), since a large release has hundreds of thousands.
// Refuses exactly what ReadSignedContent refuses. Without `keepEntries`,
// `entries` stays empty too, for a reader of the sequence and the expiry.
SignedContentReading ReadHashedSignedContent(const xml::Document& document, bool keepEntries = true);

// The text a signature covers (UTF-8), in `content`'s form, handed to `piece`
// in order, a few tens of kilobytes at a time, so that it need never be held
// whole.
void WriteCanonicalText(const SignedContent& content, const std::function<void(std::string_view)>& piece);
// The whole text.
std::string CanonicalTextOf(const SignedContent& content);

struct CanonicalText {
  std::string text;       // UTF-8; empty when `error` is set
  std::wstring error;     // why the manifest cannot be signed
  bool Ok() const { return error.empty(); }
};

// ReadSignedContent then CanonicalTextOf.
CanonicalText BuildCanonicalText(const xml::Document& document, CanonicalForm form = CanonicalForm::kEveryElement);

// The trimmed `sequence` of RootNode read with ReadWholeNumber; nullopt when
// it is missing, unreadable or not one.
std::optional<std::uint64_t> ReadSequence(const xml::Document& document);

// The trimmed text of RootNode's `signature`; empty when there is none.
std::wstring ReadSignatureText(const xml::Document& document);

}  // namespace orv::manifest
