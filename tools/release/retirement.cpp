/*
 * Works out which file versions a new release has to retire, from the previous manifest and the
 * new entries. RetiredSince feeds candidates to a RetiredList, first from the previous entries and
 * then from the values that manifest retired itself. The list drops places the new release still
 * ships and repeated versions, and keeps the order in which the rest arrived.
 */
#include "release/retirement.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "base/text_rules.h"
#include "manifest/canonical_text.h"
#include "manifest/manifest_reader.h"
#include "manifest/transfer_forms.h"

namespace orv::release {
namespace {

// A place as compared: separators as "\", ASCII letters upper-case.
std::wstring PlaceKey(std::wstring_view dir, std::wstring_view fileName) {
  // The two parts are joined with nothing between them, so dir has to end with its own separator:
  // "data/" and "a.txt" give "DATA\A.TXT".
  std::wstring key = AsciiUpper(std::wstring(dir) + std::wstring(fileName));
  std::replace(key.begin(), key.end(), L'/', L'\\');
  return key;
}

// Takes either letter case, because Add lowers the digest before it compares or stores it.
bool IsHexDigest(std::wstring_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](wchar_t c) {
           return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
         });
}

// The shipped places are fixed at construction, before the first Add. Take moves the result out,
// so it is called once, at the end.
class RetiredList {
 public:
  explicit RetiredList(const std::vector<ReleaseEntry>& entries) {
    for (const ReleaseEntry& entry : entries) shipped_.insert(PlaceKey(entry.dir, entry.fileName));
  }
  void Add(std::wstring_view dir, std::wstring_view fileName, std::wstring_view sha256) {
    if (fileName.empty() || !IsHexDigest(sha256)) return;
    const std::wstring key = PlaceKey(dir, fileName);
    if (shipped_.contains(key)) return;
    manifest::RetiredFile file{std::wstring(fileName), std::wstring(dir), AsciiLower(sha256)};
    // The place and the digest together form the key. Two digests for one place are two versions
    // and both stay; the same digest again, even in other letter case, is dropped.
    if (seen_.insert({key, file.sha256}).second) files_.push_back(std::move(file));
  }
  std::vector<manifest::RetiredFile> Take() { return std::move(files_); }

 private:
  static std::wstring AsciiLower(std::wstring_view text) {
    // Setting bit 0x20 turns an ASCII capital into its small letter: "A" is 0x41 and becomes 0x61.
    // Other characters pass unchanged.
    std::wstring lower(text);
    for (wchar_t& c : lower) c = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c | 0x20) : c;
    return lower;
  }
  std::set<std::wstring> shipped_;
  std::set<std::pair<std::wstring, std::wstring>> seen_;
  std::vector<manifest::RetiredFile> files_;
};

}  // namespace

std::vector<manifest::RetiredFile> RetiredSince(const xml::Document& previous, const std::vector<ReleaseEntry>& entries) {
  using namespace manifest;
  RetiredList list(entries);
  const std::optional<xml::Node> root = FindChild(previous.Top(), kRootNode);
  if (!root) return {};
  const SignedContentReading reading = ReadSignedContent(previous);
  if (reading.content) {
    for (const SignedEntry& entry : reading.content->entries) {
      list.Add(entry.dir, entry.fileName, entry.sha256);
      // Each patch names the version it starts from, which is how versions older than the previous
      // release enter the list.
      for (const FilePatch& patch : ReadTransferForms(entry.transferValues).patches) {
        list.Add(entry.dir, entry.fileName, patch.fromSha256);
      }
    }
  } else if (const std::optional<xml::Node> files = FindChild(*root, kStruct)) {
    // A manifest no signature could cover (an older one, edited by hand): its plain entries.
    for (const xml::Node node : StructEntries(*files)) {
      if (const std::optional<ManifestEntry> entry = ReadEntry(node)) list.Add(entry->dir, entry->fileName, entry->sha256);
    }
  }
  // Runs whichever way the entries were read, and after them, so versions the previous release
  // shipped come before those it had already retired.
  for (size_t i = 0; i < root->ChildCount(); ++i) {
    const xml::Node child = root->Child(i);
    if (!child.IsElement() || child.Name() != kRetired) continue;
    const std::optional<std::wstring> text = ElementText(child);
    if (!text) continue;
    if (const std::optional<RetiredFile> retired = ReadRetiredValue(*text)) {
      list.Add(retired->dir, retired->fileName, retired->sha256);
    }
  }
  return list.Take();
}

}  // namespace orv::release
