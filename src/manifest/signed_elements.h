// Which elements of a manifest its signature covers, and the refusal of
// anything in the document that no signature could cover. Platform-free.
//
// Covered, in document order: every child element of RootNode except the
// first `signature` (the one that carries the signature); for the first
// Struct, every child of it (an entry) and every child element of each entry;
// for the first `updater` (the updater's own files), every child of it: one
// that holds elements is an entry like those of Struct, any other a value.
// Each covered element other than these lists and their entries holds a
// value: text and CDATA only, read as the element text reads, untrimmed.
//
// Refused, since a reader could take it from the document, or it would end up
// in the local version record, while the signature says nothing about it:
// - a comment or processing instruction anywhere, before or after RootNode too;
// - an attribute on any element;
// - an element inside a value (or inside the signature);
// - text or CDATA in RootNode, Struct, `updater` or an entry, other than
//   whitespace text between elements.
// What remains allowed is the XML declaration and whitespace between elements.
// The XML reader refuses a document type declaration, a second document
// element and text outside it before this is ever asked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml_reader.h"
#include "manifest/manifest_reader.h"

namespace orv::manifest {

struct SignedElement {
  // kListValue: a value directly inside a list (only `updater` has them).
  enum class Level : std::uint8_t { kRootValue, kEntryList, kEntry, kEntryValue, kListValue };
  Level level;
  std::wstring_view name;
  std::wstring_view value;  // untrimmed; empty for kEntryList (the first Struct or `updater`) and kEntry
};

// Appends the covered elements of `document` to `elements`, values of several
// parts joined into `joined`. Returns why the document holds content no
// signature covers (naming the place, for the diagnostic log and the
// publisher), or empty when it holds none. The views point into `document`
// and `joined`.
std::wstring ReadSignedElements(const xml::Document& document, std::vector<SignedElement>& elements,
                                JoinedTexts& joined);
// The same, each covered element handed to `each` as it is found instead of
// kept, for a reader that only hashes them: a release's elements are many.
std::wstring ReadSignedElements(const xml::Document& document, const std::function<void(const SignedElement&)>& each,
                                JoinedTexts& joined);

}  // namespace orv::manifest
