// The rules by which every reader takes values out of a version manifest (the
// server's and the local version record alike). Platform-free.
//
//   RootNode                 found by name among the document's top-level nodes
//     mainversion            text
//     Struct                 one child per file: the entries, taken by position
//       <any name>           entry: the ten elements below, in any order
#pragma once

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml_reader.h"

namespace orv::manifest {

// The most a manifest may weigh; a server that sends more is refused.
inline constexpr long long kMaxManifestBytes = 16 << 20;

// How manifests and version records are parsed. Every reader here looks at
// child elements, at the texts of elements without child elements, and at the
// children of Struct other than whitespace-only text: none of them sees the
// indentation between elements, which the tree therefore leaves out.
inline constexpr xml::ParseOptions kManifestParsing{.keepWhitespaceBesideElements = false};

// True for a text node of XML whitespace only (indentation between elements).
bool IsWhitespaceText(xml::Node node);

inline constexpr std::wstring_view kRootNode = L"RootNode";
inline constexpr std::wstring_view kMainVersion = L"mainversion";
inline constexpr std::wstring_view kStruct = L"Struct";
// Signed releases may add these to RootNode: the time after which the
// manifest is no longer believed ("YYYY-MM-DDTHH:MM:SSZ"), and the updater's
// own release (its `version` and its files, entries with filename, dir,
// downaddress, size and sha256).
inline constexpr std::wstring_view kExpires = L"expires";
inline constexpr std::wstring_view kUpdaterSection = L"updater";

inline constexpr std::wstring_view kFileName = L"filename";
inline constexpr std::wstring_view kPlugName = L"plugname";
inline constexpr std::wstring_view kInstruction = L"instruction";
inline constexpr std::wstring_view kCreateDate = L"createdate";
inline constexpr std::wstring_view kUpdateDate = L"updatedate";
inline constexpr std::wstring_view kVersion = L"version";
inline constexpr std::wstring_view kPlugType = L"plugtype";
inline constexpr std::wstring_view kPlugFileType = L"plugfiletype";
inline constexpr std::wstring_view kDir = L"dir";
inline constexpr std::wstring_view kDownAddress = L"downaddress";
// Signed releases add these two to every entry.
inline constexpr std::wstring_view kSize = L"size";
inline constexpr std::wstring_view kSha256 = L"sha256";
// A large file's block map, all three or none: its download address (joined
// to the base address as downaddress is), its size and its SHA-256. Only a
// signed release's are used.
inline constexpr std::wstring_view kBlockMap = L"blockmap";
inline constexpr std::wstring_view kBlockMapSize = L"blockmapsize";
inline constexpr std::wstring_view kBlockMapSha256 = L"blockmapsha256";

// The first child element of `parent` whose name is exactly `name` (letter
// case counts); later ones are ignored. Works on the document's top node too.
std::optional<xml::Node> FindChild(xml::Node parent, std::wstring_view name);

// The text of an element: its text and CDATA children joined (untrimmed);
// empty for an empty element. nullopt when it holds anything else (a child
// element, a comment, a processing instruction): such an element cannot be
// read, and a reader skips the entry that holds it.
std::optional<std::wstring> ElementText(xml::Node element);

// Texts that had to be joined from several parts of an element, kept for the
// views handed out into them. A view stays valid while its JoinedTexts lives,
// also after a move.
class JoinedTexts {
 public:
  std::wstring_view Keep(std::wstring text) { return texts_.emplace_back(std::move(text)); }

 private:
  std::deque<std::wstring> texts_;  // a deque never moves what it holds
};

// ElementText as a view: of the element's only text or CDATA child, without a
// copy, or of the parts joined into `joined`. Valid while the element's
// document and `joined` live.
std::optional<std::wstring_view> ElementTextView(xml::Node element, JoinedTexts& joined);

// For each of `names`, the first child element of `parent` of that name (as
// FindChild finds it), in one walk over the children. `found` has one place
// for each name.
void FindChildren(xml::Node parent, std::span<const std::wstring_view> names,
                  std::span<std::optional<xml::Node>> found);

// The entries of Struct, in document order. Every child counts, whatever its
// kind or name, except whitespace-only text between the elements. A child
// that is not an element reads as an entry lacking every element.
std::vector<xml::Node> StructEntries(xml::Node structElement);

// The trimmed text of the entry's element `name`; empty when the entry lacks
// it; nullopt when it cannot be read.
std::optional<std::wstring> ReadEntryValue(xml::Node entry, std::wstring_view name);
// The same for an element already found (or not), as a view (see ElementTextView).
std::optional<std::wstring_view> EntryValueView(const std::optional<xml::Node>& element, JoinedTexts& joined);

// One entry's ten values, each trimmed; every entry starts from empty values.
struct ManifestEntry {
  std::wstring fileName;
  std::wstring plugName;
  std::wstring instruction;
  std::wstring createDate;
  std::wstring updateDate;
  std::wstring version;
  std::wstring plugType;
  std::wstring plugFileType;
  std::wstring dir;
  std::wstring downAddress;
  // Of signed releases: the file's length and SHA-256 as written; empty when
  // absent or unreadable, which readers that do not check them never notice.
  std::wstring size;
  std::wstring sha256;
};

// All values of an entry; nullopt when any of the ten elements cannot be read.
std::optional<ManifestEntry> ReadEntry(xml::Node entry);

}  // namespace orv::manifest
