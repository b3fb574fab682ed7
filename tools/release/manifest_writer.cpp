#include "release/manifest_writer.h"

#include "base/utf.h"
#include "manifest/canonical_text.h"
#include "manifest/manifest_reader.h"
#include "manifest/retired_files.h"
#include "manifest/transfer_forms.h"

namespace orv::release {
namespace {

constexpr wchar_t kEol[] = L"\r\n";

// Writes one element on its own line. Only `value` is escaped; `indent` and `name` go in as given,
// so `name` must already be a valid XML name.
void AppendElement(std::wstring& xml, std::wstring_view indent, std::wstring_view name, std::wstring_view value) {
  xml += indent;
  // An empty value gives the short form, such as "<a/>", so the element is present even when it
  // has nothing to say.
  if (value.empty()) {
    xml += L"<" + std::wstring(name) + L"/>";
  } else {
    xml += L"<" + std::wstring(name) + L">" + EscapeXml(value) + L"</" + std::wstring(name) + L">";
  }
  xml += kEol;
}

}  // namespace

// Replaces the five characters XML reserves, which makes the text usable in attributes as well as
// in elements. Control characters pass through unchanged, so callers must have refused them
// before.
std::wstring EscapeXml(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  // One pass over the input means the "&" of a replacement is never escaped again: "a&<" becomes
  // "a&amp;&lt;".
  for (const wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string WriteManifestXml(const ReleaseManifest& release) {
  using namespace manifest;
  std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  xml += kEol;
  xml += L"<RootNode>";
  xml += kEol;
  AppendElement(xml, L"  ", kMainVersion, release.mainVersion);
  AppendElement(xml, L"  ", kSequence, std::to_wstring(release.sequence));
  if (release.expires) AppendElement(xml, L"  ", kExpires, *release.expires);
  xml += L"  <Struct>";
  xml += kEol;
  for (const ReleaseEntry& entry : release.entries) {
    xml += L"    <File>";
    xml += kEol;
    constexpr std::wstring_view kIndent = L"      ";
    AppendElement(xml, kIndent, kFileName, entry.fileName);
    // Texts the updater carries without reading; the release has none.
    for (const std::wstring_view name : {kPlugName, kInstruction, kCreateDate, kUpdateDate}) {
      AppendElement(xml, kIndent, name, L"");
    }
    AppendElement(xml, kIndent, kVersion, entry.version);
    AppendElement(xml, kIndent, kPlugType, L"");
    AppendElement(xml, kIndent, kPlugFileType, L"");
    AppendElement(xml, kIndent, kDir, entry.dir);
    AppendElement(xml, kIndent, kDownAddress, entry.downAddress);
    AppendElement(xml, kIndent, kSize, std::to_wstring(entry.size));
    AppendElement(xml, kIndent, kSha256, entry.sha256);
    if (!entry.blockMap.empty()) {
      AppendElement(xml, kIndent, kBlockMap, entry.blockMap);
      AppendElement(xml, kIndent, kBlockMapSize, std::to_wstring(entry.blockMapSize));
      AppendElement(xml, kIndent, kBlockMapSha256, entry.blockMapSha256);
    }
    if (!entry.zst.empty()) {
      AppendElement(xml, kIndent, kZst, entry.zst);
      AppendElement(xml, kIndent, kZstSize, std::to_wstring(entry.zstSize));
      AppendElement(xml, kIndent, kZstSha256, entry.zstSha256);
    }
    std::size_t numbers[2] = {};  // zstd patches, diffs
    for (size_t i = 0; i < entry.patches.size(); ++i) {
      const bool byteDiff = entry.patches[i].byteDiff;
      const std::wstring patch =
          std::wstring(byteDiff ? kDiffPrefix : kPatchPrefix) + std::to_wstring(++numbers[byteDiff ? 1 : 0]);
      AppendElement(xml, kIndent, patch, entry.patches[i].address);
      AppendElement(xml, kIndent, patch + std::wstring(kPatchSize), std::to_wstring(entry.patches[i].size));
      AppendElement(xml, kIndent, patch + std::wstring(kPatchSha256), entry.patches[i].sha256);
      AppendElement(xml, kIndent, patch + std::wstring(kPatchFrom), entry.patches[i].from);
    }
    xml += L"    </File>";
    xml += kEol;
  }
  xml += L"  </Struct>";
  xml += kEol;
  for (const RetiredFile& retired : release.retired) {
    AppendElement(xml, L"  ", kRetired, FormatRetiredValue(retired.dir, retired.fileName, retired.sha256));
  }
  if (release.updater) {
    xml += L"  <updater>";
    xml += kEol;
    AppendElement(xml, L"    ", kVersion, release.updater->version);
    for (const ReleaseEntry& file : release.updater->files) {
      xml += L"    <file>";
      xml += kEol;
      constexpr std::wstring_view kIndent = L"      ";
      AppendElement(xml, kIndent, kFileName, file.fileName);
      AppendElement(xml, kIndent, kDir, file.dir);
      AppendElement(xml, kIndent, kDownAddress, file.downAddress);
      AppendElement(xml, kIndent, kSize, std::to_wstring(file.size));
      AppendElement(xml, kIndent, kSha256, file.sha256);
      xml += L"    </file>";
      xml += kEol;
    }
    xml += L"  </updater>";
    xml += kEol;
  }
  xml += L"</RootNode>";
  xml += kEol;
  return EncodeUtf8(xml);
}

}  // namespace orv::release
