// orv-release verify --manifest MANIFEST --root FOLDER --public-key KEY
#include <set>

#include "base/text_rules.h"
#include "manifest/block_map_values.h"
#include "manifest/canonical_text.h"
#include "manifest/manifest_reader.h"
#include "manifest/manifest_signature.h"
#include "release/block_map_file.h"
#include "release/commands.h"
#include "release/compressed_forms.h"
#include "release/compressed_forms_check.h"
#include "release/console_output.h"
#include "release/json_writer.h"
#include "release/key_files.h"
#include "release/manifest_signing.h"
#include "release/paths.h"
#include "release/release_folder.h"
#include "release/release_names.h"
#include "release/release_plan.h"
#include "release/release_rules.h"
#include "win/crypto.h"
#include "win/whole_file.h"

namespace orv::release {
namespace {

// Returns an empty text when the signature verifies, and otherwise one line that says what to do
// or why it failed. The manifest is first checked in the current form; only a signature that is
// invalid there is tried against the older form, to tell an outdated signature from a wrong key or
// a later edit.
std::wstring SignatureProblem(const xml::Document& document, const std::string& publicKey) {
  using manifest::CanonicalForm;
  using manifest::SignatureState;
  switch (manifest::CheckManifestSignature(document, publicKey)) {
    case SignatureState::kValid: return L"";
    case SignatureState::kMissing: return L"signature: missing";
    case SignatureState::kUnsignable:
      // The content is read again only to obtain the reason, which the state alone does not carry.
      return L"signature: the updater refuses this manifest: " + manifest::ReadSignedContent(document).error;
    case SignatureState::kInvalid: break;
  }
  if (manifest::CheckManifestSignature(document, publicKey, CanonicalForm::kSixValues) == SignatureState::kValid) {
    return L"signature: in the older form orv-manifest-1, which the updater refuses: sign it again with orv-release sign";
  }
  return L"signature: does not verify under the public key: it was signed with another key, or edited after "
         L"signing; a manifest edited after signing must be signed again with orv-release sign";
}

// Compares an entry's block map, if it names one, with the map beside its
// file: the map must be there with the size and SHA-256 the entry gives, and
// must be the map of the file as it is now.
void CheckBlockMap(xml::Node node, const std::wstring& filePath, const std::wstring& name,
                   std::vector<std::wstring>& differences) {
  using namespace manifest;
  // A value that cannot be read is treated as an empty one, and ReadBlockMapValues then judges the
  // three together.
  const std::wstring address = ReadEntryValue(node, kBlockMap).value_or(L"");
  const std::wstring size = ReadEntryValue(node, kBlockMapSize).value_or(L"");
  const std::wstring sha256 = ReadEntryValue(node, kBlockMapSha256).value_or(L"");
  const BlockMapValuesReading values = ReadBlockMapValues(address, size, sha256);
  if (!values.problem.empty()) {
    differences.push_back(L"block map of " + name + L": " + values.problem);
    return;
  }
  // No problem and no values means the entry names no block map, so there is nothing to compare.
  if (!values.values) return;
  const std::wstring mapPath = filePath + std::wstring(kBlockMapSuffix);
  const std::optional<std::string> stored = win::ReadWholeFile(mapPath);
  if (!stored) {
    differences.push_back(L"missing: the block map of " + name);
    return;
  }
  const std::string hex = win::ToHex(*win::Sha256(*stored));
  // Letter case is folded on both sides because nothing here has required the entry's digest to be
  // lower-case, unlike the file's own sha256 in CheckEntry.
  const bool sameDigest = AsciiUpper(std::wstring(hex.begin(), hex.end())) == AsciiUpper(sha256);
  // The stored map is compared with the entry first. Only a map that matches it is compared with
  // one built afresh from the file, which catches a file that was changed after its map was made
  // and signed.
  if (stored->size() != values.values->size || !sameDigest) {
    differences.push_back(L"changed: the block map of " + name + L" (its size or SHA-256 differs from the entry)");
  } else if (BlockMapOfFile(filePath) != stored) {
    differences.push_back(L"changed: the block map of " + name + L" no longer describes the file");
  }
}

// Compares one entry with its file; appends what differs.
void CheckEntry(xml::Node node, size_t index, const std::wstring& root, std::set<std::wstring>& listed,
                std::vector<std::wstring>& differences) {
  using namespace manifest;
  const std::optional<ManifestEntry> entry = ReadEntry(node);
  const std::optional<std::wstring> size = ReadEntryValue(node, kSize);
  const std::optional<std::wstring> sha256 = ReadEntryValue(node, kSha256);
  // All three are dereferenced below, so an entry that lacks one is reported by its number alone,
  // as its name may be unknown.
  if (!entry || !size || !sha256) {
    differences.push_back(L"unreadable: entry " + std::to_wstring(index));
    return;
  }
  if (entry->fileName.empty()) return;  // the updater skips it too
  const std::wstring name = entry->dir + entry->fileName;
  // Never follow a place outside the folder, not even to read it.
  if (const std::optional<std::wstring> refusal = RefusePlace(entry->fileName, entry->dir)) {
    differences.push_back(L"refused by the updater: " + name + L" (" + *refusal + L")");
    return;
  }
  // Recorded before the tests that follow, so a file whose entry is faulty or whose content
  // changed is not reported a second time as absent from the manifest. As a set it counts a place
  // once, even if two entries name it.
  listed.insert(PlaceKey(entry->dir, entry->fileName));
  // The later steps rely on this: std::stoull needs a number it can convert, and the digest is
  // compared as exact text.
  if (!IsSizeText(*size) || !IsSha256Text(*sha256)) {
    differences.push_back(L"no valid size and sha256 (the updater will not install it): " + name);
    return;
  }
  // The root ends in a backslash and dir brings its own separator, so plain joining gives the
  // path. A file that cannot be digested is reported as missing.
  const std::optional<win::FileDigest> digest = win::Sha256OfFile(root + entry->dir + entry->fileName);
  if (!digest) {
    differences.push_back(L"missing: " + name);
    return;
  }
  const std::string hex = win::ToHex(digest->sha256);
  // The size is compared as decimal text and comes first, so a file of another length gets the
  // message with both numbers. With 10 bytes on disk and "12" in the entry, the digest is not
  // mentioned.
  if (std::to_wstring(digest->size) != *size) {
    differences.push_back(L"changed: " + name + L" (" + std::to_wstring(digest->size) + L" bytes, the manifest says " +
                          *size + L")");
  } else if (std::wstring(hex.begin(), hex.end()) != *sha256) {
    differences.push_back(L"changed: " + name + L" (its SHA-256 differs)");
  }
  // Runs even when the file itself differs, so one run shows the state of the file, its block map
  // and its compressed forms.
  CheckBlockMap(node, root + entry->dir + entry->fileName, name, differences);
  // Against what the entry signs, which the updater checks the expanded file against.
  CheckCompressedForms(node, root + entry->dir + entry->fileName, entry->fileName, name, std::stoull(*size),
                       *sha256, differences);
}

}  // namespace

// Failures up to the folder walk end the command through Fail, because without a key, a manifest
// or a folder there is nothing to compare. After that each mismatch is only collected, and the
// exit code depends on whether any were found.
int RunVerify(const CommandLine& line) {
  std::wstring error;
  const bool json = line.Switch(L"json");
  // Comes before the first step that can fail or print, so it is in force for everything that
  // follows.
  if (json) KeepStandardOutputForJson();
  const std::wstring manifestPath = *line.Option(L"manifest");
  const std::optional<std::string> publicKey = ResolvePublicKey(*line.Option(L"public-key"), error);
  if (!publicKey) return Fail(error);
  // CheckEntry appends an entry's folder and name straight to this text, so the trailing backslash
  // is required.
  const std::wstring root = WithTrailingBackslash(FullPath(*line.Option(L"root")));
  if (error = WhyNotAFolder(*line.Option(L"root"), L"the release folder"); !error.empty()) return Fail(error);
  const std::optional<std::string> bytes = win::ReadWholeFile(manifestPath);
  if (!bytes) return Fail(L"cannot read " + manifestPath);
  const std::optional<xml::Document> document = ParseManifest(*bytes, error);
  if (!document) return Fail(manifestPath + L": " + error);
  const std::optional<std::vector<FoundFile>> found = WalkReleaseFolder(root, error);
  if (!found) return Fail(error);

  std::vector<std::wstring> differences;
  // A bad signature does not end the run: the files are still compared, and this line comes first
  // in the result.
  if (const std::wstring problem = SignatureProblem(*document, *publicKey); !problem.empty()) {
    differences.push_back(problem);
  }
  std::set<std::wstring> listed;
  size_t entries = 0;
  if (const std::optional<xml::Node> rootNode = manifest::FindChild(document->Top(), manifest::kRootNode)) {
    if (const std::optional<xml::Node> files = manifest::FindChild(*rootNode, manifest::kStruct)) {
      for (const xml::Node entry : manifest::StructEntries(*files)) {
        // Nodes that are not elements are counted too, so the number in a message is the position
        // in the list, starting at 1.
        ++entries;
        if (entry.IsElement()) CheckEntry(entry, entries, root, listed, differences);
      }
    }
  } else {
    differences.push_back(L"the manifest has no RootNode");
  }
  // Made a full path so that a manifest given by a relative path is still recognised when the walk
  // meets it inside the release folder.
  const std::wstring manifestFull = FullPath(manifestPath);
  // The opposite direction to the loop above: that one finds entries without a matching file, this
  // one finds files without an entry.
  for (const FoundFile& file : *found) {
    // What the manifest command leaves out is not missing from the manifest.
    if (IsUpdaterExecutable(file.fileName) || IsBlockMapFileName(file.fileName) ||
        IsCompressedFormFile(file.fileName, file.path) ||
        WhyLeftOut(file.fileName, file.dir) || SamePath(file.path, manifestFull)) {
      continue;
    }
    // Uses the same key as CheckEntry, so both sides are compared in one spelling. An entry
    // refused for its place was not recorded there, and its file, if the walk found one, is
    // reported here as well.
    if (!listed.contains(PlaceKey(file.dir, file.fileName))) {
      differences.push_back(L"not in the manifest: " + file.RelativePath());
    }
  }

  if (json) {
    PrintJson(JsonWriter()
                  .BeginObject()
                  .Field(L"command", L"verify")
                  .Field(L"manifest", manifestPath)
                  .Field(L"ok", differences.empty())
                  .Field(L"files", std::uint64_t{listed.size()})
                  .Field(L"differences", differences)
                  .EndObject()
                  .Text());
    // Both forms of output give the same exit code, so a script can rely on it with or without
    // json.
    return differences.empty() ? kExitOk : kExitDifferences;
  }
  if (differences.empty()) {
    // The number is that of distinct places, not of entries: entries without a file name are not
    // in it, and a repeated place counts once.
    PrintOut(L"OK: the signature verifies and all " + std::to_wstring(listed.size()) + L" files match\n");
    return kExitOk;
  }
  for (const std::wstring& difference : differences) PrintOut(difference + L"\n");
  return kExitDifferences;
}

}  // namespace orv::release
