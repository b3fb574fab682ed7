#include "manifest/local_version_record.h"

#include <functional>
#include <vector>

#include "base/text_rules.h"
#include "base/xml_reader.h"
#include "manifest/manifest_reader.h"
#include "win/unicode.h"
#include "win/whole_file.h"

namespace orv::manifest {
namespace {

xml::ParseResult ParseBytes(std::string_view bytes) {
  return xml::ParseDocument(bytes, win::SystemCodePageDecoder());
}

// Missing and unreadable are different answers for a lookup.
struct RecordDocument {
  bool exists = false;
  std::optional<xml::ParseResult> parsed;  // absent when the file could not be read

  const xml::Document* Parsed() const { return parsed && parsed->Ok() ? &parsed->Value() : nullptr; }
};

RecordDocument LoadRecordDocument(const std::wstring& appDir) {
  RecordDocument record;
  const std::wstring path = LocalVersionRecordPath(appDir);
  record.exists = win::IsExistingFile(path);
  if (!record.exists) return record;
  if (const std::optional<std::string> bytes = win::ReadWholeFile(path)) record.parsed = ParseBytes(*bytes);
  return record;
}

std::wstring MainVersionOf(const xml::Document& document) {
  const std::optional<xml::Node> root = FindChild(document.Top(), kRootNode);
  if (!root) return std::wstring();
  const std::optional<xml::Node> mainVersion = FindChild(*root, kMainVersion);
  if (!mainVersion) return std::wstring();
  const std::optional<std::wstring> text = ElementText(*mainVersion);
  return text ? Trim(*text) : std::wstring();
}

}  // namespace

std::wstring LocalVersionRecordPath(const std::wstring& appDir) { return appDir + L"..\\Version.xml"; }

std::wstring ReadLocalMainVersion(const std::wstring& appDir) {
  const RecordDocument record = LoadRecordDocument(appDir);
  return record.Parsed() ? MainVersionOf(*record.Parsed()) : std::wstring();
}

std::optional<std::wstring> FindLocalFileVersion(const std::wstring& appDir, std::wstring_view fileName,
                                                 std::wstring_view dir) {
  return LocalVersionRecord::Load(appDir).FindFileVersion(fileName, dir);
}

void StoreLocalVersionRecord(const std::wstring& appDir, const std::string& manifestBytes) {
  // The bytes as received are already a document in the encoding they declare;
  // parsing first only proves that they are one.
  if (!ParseBytes(manifestBytes)) return;
  WriteLocalVersionRecord(appDir, manifestBytes);
}

void WriteLocalVersionRecord(const std::wstring& appDir, const std::string& manifestBytes) {
  win::ReplaceWholeFile(LocalVersionRecordPath(appDir), manifestBytes);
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
  if (trust && trust->verifies) record.installed_ = ReadInstalledRelease(*document.Parsed(), *trust);
  const std::optional<xml::Node> root = FindChild(document.Parsed()->Top(), kRootNode);
  const std::optional<xml::Node> structElement = root ? FindChild(*root, kStruct) : std::nullopt;
  if (!structElement) return record;

  const std::vector<xml::Node> entries = StructEntries(*structElement);
  record.versions_.reserve(entries.size());
  for (const xml::Node entry : entries) {
    const std::optional<std::wstring> fileName = ReadEntryValue(entry, kFileName);
    const std::optional<std::wstring> version = ReadEntryValue(entry, kVersion);
    const std::optional<std::wstring> dir = ReadEntryValue(entry, kDir);
    if (!fileName || !version || !dir) continue;
    record.versions_.try_emplace(MakePlace(*fileName, *dir), *version);  // the first entry of a place wins
  }
  return record;
}

std::optional<std::wstring> LocalVersionRecord::FindFileVersion(std::wstring_view fileName,
                                                                std::wstring_view dir) const {
  if (unreadable_) return std::nullopt;
  const auto found = versions_.find(MakePlace(fileName, dir));
  return found != versions_.end() ? found->second : std::wstring();
}

LocalVersionRecord::Place LocalVersionRecord::MakePlace(std::wstring_view fileName, std::wstring_view dir) {
  // The same folding as SameValue, so that equal keys mean equal values.
  return Place{AsciiUpper(Trim(fileName)), AsciiUpper(Trim(dir))};
}

size_t LocalVersionRecord::PlaceHash::operator()(const Place& place) const {
  const size_t a = std::hash<std::wstring>{}(place.fileName);
  const size_t b = std::hash<std::wstring>{}(place.dir);
  return a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
}

}  // namespace orv::manifest
