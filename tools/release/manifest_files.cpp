#include "release/manifest_files.h"

#include "base/whole_number.h"
#include "manifest/manifest_reader.h"
#include "manifest/transfer_forms.h"
#include "release/release_rules.h"

namespace orv::release {
namespace {

void ReadForms(xml::Node node, ReleaseFile& file) {
  std::vector<std::pair<std::wstring, std::wstring>> texts;
  for (std::size_t i = 0; i < node.ChildCount(); ++i) {
    const xml::Node child = node.Child(i);
    if (!child.IsElement() || !manifest::IsTransferFormName(child.Name())) continue;
    texts.emplace_back(std::wstring(child.Name()), manifest::ElementText(child).value_or(L""));
  }
  std::vector<manifest::EntryValue> values;
  for (const auto& [name, text] : texts) values.emplace_back(name, text);
  const manifest::TransferFormsReading forms = manifest::ReadTransferForms(values);
  if (!forms.problem.empty()) return;
  if (forms.compressed) file.zstSize = forms.compressed->size;
  for (const manifest::FilePatch& patch : forms.patches) {
    file.patches.push_back({std::wstring(patch.fromSha256), patch.size});
  }
}

}  // namespace

std::optional<std::vector<ReleaseFile>> ReadListedFiles(const xml::Document& document) {
  const std::optional<xml::Node> rootNode = manifest::FindChild(document.Top(), manifest::kRootNode);
  if (!rootNode) return std::nullopt;
  const std::optional<xml::Node> files = manifest::FindChild(*rootNode, manifest::kStruct);
  if (!files) return std::nullopt;
  std::vector<ReleaseFile> listed;
  for (const xml::Node node : manifest::StructEntries(*files)) {
    if (!node.IsElement()) continue;
    const std::optional<manifest::ManifestEntry> entry = manifest::ReadEntry(node);
    if (!entry || entry->fileName.empty() || !IsSizeText(entry->size) || !IsSha256Text(entry->sha256)) continue;
    ReleaseFile& file = listed.emplace_back();
    file.dir = entry->dir;
    file.fileName = entry->fileName;
    file.size = ReadWholeNumber(entry->size).value_or(0);
    file.sha256 = entry->sha256;
    ReadForms(node, file);
  }
  return listed;
}

}  // namespace orv::release
