/*
 * Writes a small release folder to disk and reads the manifest made from such a folder back into
 * plain values. WriteSampleRelease mixes files that belong in a manifest with files that do not,
 * and SampleFiles names the plain ones. ReadBack goes through the updater's own parsing functions,
 * so a test sees the values the updater would see.
 */
#include "sample_release.h"

#include "base/xml_reader.h"
#include "manifest/canonical_text.h"
#include "support/program_folder.h"
#include "support/temp_folder.h"
#include "win/unicode.h"

namespace orv::test {

const std::vector<SampleFile>& SampleFiles() {
  // The names hold characters that need escaping in XML or in an address, and characters outside
  // ASCII; one file is empty, which gives an entry of size 0.
  static const std::vector<SampleFile> files = {
      {L"lib.dll", "no version resource in here"},
      {L"readme.txt", "hello"},
      {L"sub\\deeper\\a&b #1%'s.txt", "escaped names"},
      {L"sub\\数据 文件.dat", "\xE6\x95\xB0\xE6\x8D\xAE"},
      {L"sub\\empty.bin", ""},
  };
  return files;
}

bool WriteSampleRelease(const std::wstring& root) {
  const std::string updater = ReadFileBytes(ProgramFolder() + L"Orv_Update.exe");
  if (updater.empty()) return false;
  // The chain stops at the first failed write, and the loop below then writes nothing more.
  bool ok = WriteFileBytes(root + L"app.exe", updater) && WriteFileBytes(root + L"Orv_Update.exe", "left out") &&
            WriteFileBytes(root + L"sub\\ORV_UPDATE.EXE", "left out too") &&
            WriteFileBytes(root + L"Updater\\language\\english.ini", "left out with the updater's folder");
  for (const SampleFile& file : SampleFiles()) ok = ok && WriteFileBytes(root + file.relativePath, file.bytes);
  return ok;
}

std::optional<ReadBackManifest> ReadBack(const std::string& bytes) {
  using namespace manifest;
  const xml::ParseResult parsed = xml::ParseDocument(bytes, win::SystemCodePageDecoder());
  if (!parsed) return std::nullopt;
  const std::optional<xml::Node> root = FindChild(parsed.Value().Top(), kRootNode);
  if (!root) return std::nullopt;
  ReadBackManifest manifest;
  // Pairs an element name with the field it fills; a missing or unreadable element ends the read
  // with nullopt.
  for (const auto& [name, value] : {std::pair{kMainVersion, &manifest.mainVersion}, std::pair{kSequence, &manifest.sequence}}) {
    const std::optional<xml::Node> element = FindChild(*root, name);
    const std::optional<std::wstring> text = element ? ElementText(*element) : std::nullopt;
    if (!text) return std::nullopt;
    *value = *text;
  }
  // A missing Struct is a failure, while an empty one gives a manifest without entries.
  const std::optional<xml::Node> files = FindChild(*root, kStruct);
  if (!files) return std::nullopt;
  for (const xml::Node node : StructEntries(*files)) {
    const std::optional<ManifestEntry> values = ReadEntry(node);
    const std::optional<std::wstring> size = ReadEntryValue(node, kSize);
    const std::optional<std::wstring> sha256 = ReadEntryValue(node, kSha256);
    if (!values || !size || !sha256) return std::nullopt;
    manifest.entries.push_back({*values, *size, *sha256});
  }
  return manifest;
}

std::string WithoutSignatureText(const std::string& bytes) {
  const size_t open = bytes.find("<signature>");
  const size_t close = bytes.find("</signature>");
  if (open == std::string::npos || close == std::string::npos || close < open) return bytes;
  // 11 is the length of "<signature>", so both tags stay: "<signature>AB</signature>" becomes
  // "<signature></signature>".
  return bytes.substr(0, open + 11) + bytes.substr(close);
}

}  // namespace orv::test
