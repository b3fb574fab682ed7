#include "manifest/local_version_record.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "base/text_rules.h"
#include "base/xml_reader.h"
#include "manifest/manifest_reader.h"
#include "win/file_reader.h"
#include "win/unicode.h"
#include "win/whole_file.h"

namespace orv::manifest {
namespace {

xml::ParseResult ParseBytes(std::string_view bytes) {
  return xml::ParseDocument(bytes, win::SystemCodePageDecoder(), kManifestParsing);
}

// The '<' bytes of the file, which size the tree's tables; nullopt when it
// cannot be read.
std::optional<std::uint64_t> CountMarkupBytes(win::FileReader& reader) {
  std::vector<char> buffer(64 * 1024);
  std::uint64_t count = 0;
  for (std::uint64_t offset = 0; offset < reader.Size();) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), reader.Size() - offset));
    if (!reader.ReadAt(offset, buffer.data(), size)) return std::nullopt;
    count += static_cast<std::uint64_t>(std::count(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size), '<'));
    offset += size;
  }
  return count;
}

// Missing and unreadable are different answers for a lookup.
struct RecordDocument {
  bool exists = false;
  std::optional<xml::ParseResult> parsed;  // absent when the file could not be read

  // Null both for bytes that could not be read and for bytes that did not parse, so a caller needs
  // `exists` to tell these from a missing record. The pointer leads into this struct and must not
  // outlive it.
  const xml::Document* Parsed() const { return parsed && parsed->Ok() ? &parsed->Value() : nullptr; }
};

RecordDocument LoadRecordDocument(const std::wstring& appDir) {
  RecordDocument record;
  const std::wstring path = LocalVersionRecordPath(appDir);
  record.exists = win::IsExistingFile(path);
  if (!record.exists) return record;
  // Only whether the record parses matters here, not where it fails: its bytes
  // are read as the parse needs them, never held whole beside the tree.
  win::FileReader reader;
  std::wstring error;
  if (!reader.Open(path, error)) return record;
  const std::optional<std::uint64_t> markup = CountMarkupBytes(reader);
  if (!markup) return record;
  record.parsed =
      xml::ParseDocumentFrom(reader, reader.Size(), *markup, win::SystemCodePageDecoder(), kManifestParsing);
  return record;
}

// A missing element and one that cannot be read both end as an empty text; the caller cannot tell
// which it was.
std::wstring MainVersionOf(const xml::Document& document) {
  const std::optional<xml::Node> root = FindChild(document.Top(), kRootNode);
  if (!root) return std::wstring();
  const std::optional<xml::Node> mainVersion = FindChild(*root, kMainVersion);
  if (!mainVersion) return std::wstring();
  const std::optional<std::wstring> text = ElementText(*mainVersion);
  return text ? Trim(*text) : std::wstring();
}

}  // namespace

// With appDir "C:\App\" this is "C:\App\..\Version.xml", the file in C:\. Without the trailing
// backslash the dots would join the folder's name.
std::wstring LocalVersionRecordPath(const std::wstring& appDir) { return appDir + L"..\\Version.xml"; }

std::wstring ReadLocalMainVersion(const std::wstring& appDir) {
  const RecordDocument record = LoadRecordDocument(appDir);
  return record.Parsed() ? MainVersionOf(*record.Parsed()) : std::wstring();
}

std::optional<std::wstring> FindLocalFileVersion(const std::wstring& appDir, std::wstring_view fileName,
                                                 std::wstring_view dir) {
  // One lookup pays for parsing the whole record and building its index, so a caller with many
  // files should hold a LocalVersionRecord. No trust is passed, so no signature is checked here.
  const LocalVersionRecord record = LocalVersionRecord::Load(appDir);
  // Asked before the lookup, since an unreadable record has an empty index and would otherwise
  // answer like a record that does not list the file.
  if (record.Unreadable()) return std::nullopt;
  return record.FindFileVersion(fileName, dir);
}

bool StoreLocalVersionRecord(const std::wstring& appDir, const std::string& manifestBytes) {
  // The bytes as received are already a document in the encoding they declare;
  // parsing first only proves that they are one.
  if (!ParseBytes(manifestBytes)) return false;
  return win::ReplaceWholeFile(LocalVersionRecordPath(appDir), manifestBytes);
}

RecordRenewal RenewLocalVersionRecord(const std::wstring& appDir, const Release& release,
                                      const LocalVersionRecord& installed) {
  if (!RenewsInstalled(release, installed.Installed())) return RecordRenewal::kNotARenewal;
  return StoreLocalVersionRecord(appDir, release.ManifestBytes()) ? RecordRenewal::kRenewed : RecordRenewal::kFailed;
}

LocalVersionRecord LocalVersionRecord::Load(const std::wstring& appDir, const ReleaseTrust* trust) {
  LocalVersionRecord record;
  const RecordDocument document = LoadRecordDocument(appDir);
  if (!document.exists) return record;
  if (!document.Parsed()) {
    record.unreadable_ = true;
    return record;
  }
  record.mainVersion_ = MainVersionOf(*document.Parsed());
  // A signature that does not verify only leaves installed_ empty; the main version and the file
  // versions are still taken.
  if (trust && trust->verifies) record.installed_ = ReadInstalledRelease(*document.Parsed(), *trust);
  const std::optional<xml::Node> root = FindChild(document.Parsed()->Top(), kRootNode);
  const std::optional<xml::Node> structElement = root ? FindChild(*root, kStruct) : std::nullopt;
  if (!structElement) return record;

  // Views into the document, which lives until the index has its own copies.
  JoinedTexts joined;
  const std::vector<xml::Node> entries = StructEntries(*structElement);
  std::vector<FileVersionIndex::Entry> versions;
  versions.reserve(entries.size());
  constexpr std::array<std::wstring_view, 3> kNames = {kFileName, kVersion, kDir};
  // Shared by all entries: FindChildren clears it on each call, so nothing found in one entry
  // carries over to the next.
  std::array<std::optional<xml::Node>, kNames.size()> elements;
  for (const xml::Node entry : entries) {
    FindChildren(entry, kNames, elements);
    const std::optional<std::wstring_view> fileName = EntryValueView(elements[0], joined);
    const std::optional<std::wstring_view> version = EntryValueView(elements[1], joined);
    const std::optional<std::wstring_view> dir = EntryValueView(elements[2], joined);
    // A missing element reads as empty text and passes, so an entry without a version is listed
    // with an empty one. Only an element that cannot be read drops the entry.
    if (!fileName || !version || !dir) continue;
    // Entry holds the folder before the version, while kNames and `elements` hold it last.
    versions.push_back({*fileName, *dir, *version});
  }
  record.versions_ = FileVersionIndex(versions);
  return record;
}

std::optional<std::wstring> LocalVersionRecord::FindFileVersion(std::wstring_view fileName,
                                                                std::wstring_view dir) const {
  return std::wstring(FindFileVersionView(fileName, dir));
}

bool LocalVersionRecord::Lists(std::wstring_view fileName, std::wstring_view dir) const {
  return versions_.Find(fileName, dir).has_value();
}

std::wstring_view LocalVersionRecord::FindFileVersionView(std::wstring_view fileName,
                                                                         std::wstring_view dir) const {
  return versions_.Find(fileName, dir).value_or(std::wstring_view());
}

}  // namespace orv::manifest
