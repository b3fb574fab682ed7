// orv-release manifest --root FOLDER --main-version V --key KEYFILE --out MANIFEST
//                      (--previous OLD | --sequence N | --first) [--base-url-path PREFIX]
//                      [--expires-in DURATION] [--updater-version V] [--patch-from EARLIER ...]
#include <algorithm>

#include "base/utc_time.h"
#include "base/whole_number.h"
#include "base/xml_chars.h"
#include "release/block_map_file.h"
#include "manifest/canonical_text.h"
#include "manifest/entry_rules.h"
#include "release/commands.h"
#include "release/compressed_forms.h"
#include "release/console_output.h"
#include "release/expiry_option.h"
#include "release/key_files.h"
#include "release/manifest_signing.h"
#include "release/manifest_writer.h"
#include "release/paths.h"
#include "release/release_entries.h"
#include "release/release_folder.h"
#include "release/release_names.h"
#include "release/release_rules.h"
#include "release/retirement.h"
#include "release/secret_files.h"
#include "win/whole_file.h"

namespace orv::release {
namespace {


// The new release's sequence: one more than the previous manifest's, the
// number given, or 1 for the first release. One of them must be asked for: a
// release numbered 1 by default would be refused by every installation that
// holds a later one.
std::optional<unsigned long long> ChooseSequence(const CommandLine& line, std::wstring& error) {
  const std::optional<std::wstring> previous = line.Option(L"previous");
  const std::optional<std::wstring> given = line.Option(L"sequence");
  const bool first = line.Switch(L"first");
  if (int(previous.has_value()) + int(given.has_value()) + int(first) > 1) {
    error = L"give one of --previous, --sequence and --first, not several";
    return std::nullopt;
  }
  if (first) return 1;
  if (given) {
    const std::optional<std::uint64_t> sequence = ReadWholeNumber(*given);
    if (!sequence) error = L"--sequence must be a whole number below 2^50";
    return sequence;
  }
  if (!previous) {
    error = L"the release needs a sequence above the installed release's: give --previous with the last "
            L"release's manifest, --sequence N, or --first for the very first signed release (sequence 1)";
    return std::nullopt;
  }
  const std::optional<std::string> bytes = win::ReadWholeFile(*previous);
  if (!bytes) {
    error = L"cannot read the previous manifest " + *previous;
    return std::nullopt;
  }
  const std::optional<xml::Document> document = ParseManifest(*bytes, error);
  if (!document) {
    error = *previous + L": " + error;
    return std::nullopt;
  }
  if (error = ExpiryCarriedForward(*document, *previous, line.Option(L"expires-in")); !error.empty()) {
    return std::nullopt;
  }
  const std::optional<unsigned long long> sequence = manifest::ReadSequence(*document);
  if (!sequence) {
    error = *previous + L" holds no sequence; give --sequence instead";
    return std::nullopt;
  }
  if (*sequence >= kLargestWholeNumber) {
    error = *previous + L" holds the largest sequence there is";
    return std::nullopt;
  }
  return *sequence + 1;
}

// The release's files: Orv_Update.exe, block maps, the updater's folder, a stale version
// record and the manifests themselves left out (a warning names each file of
// the updater's folder and the record, since a folder laid out as installed may
// hold them), names the updater could not install refused: every one of them,
// one line each with its reason, so that one run shows all there is to rename.
// With `updaterFiles`, the updater's own files in its folder (its executable
// and its language files) go there instead of being left out.
std::optional<std::vector<FoundFile>> SelectReleaseFiles(const std::wstring& root, const CommandLine& line,
                                                         std::vector<FoundFile>* updaterFiles,
                                                         std::vector<std::wstring>& warnings, std::wstring& error) {
  std::optional<std::vector<FoundFile>> found = WalkReleaseFolder(root, error);
  if (!found) return std::nullopt;
  std::vector<std::wstring> leftOut{FullPath(*line.Option(L"out"))};
  if (const std::optional<std::wstring> previous = line.Option(L"previous")) leftOut.push_back(FullPath(*previous));
  const std::wstring key = FullPath(*line.Option(L"key"));
  std::vector<FoundFile> files;
  std::vector<std::wstring> refused;
  std::vector<std::wstring> privateKeys;
  for (FoundFile& file : *found) {
    // The folder is uploaded as it is: a key anywhere in it is published,
    // whether the manifest names it or not.
    if (!SamePath(key, file.path) && HoldsPrivateKey(file.path)) {
      privateKeys.push_back(L"\"" + file.RelativePath() + L"\"");
      continue;
    }
    if (LooksLikeKeyName(file.fileName)) {
      warnings.push_back(L"\"" + file.RelativePath() + L"\" has a name keys and certificates are given; the release "
                         L"folder is published, so make sure it holds no private key");
    }
    if (updaterFiles && IsInUpdaterFolder(file.dir) &&
        manifest::IsUpdaterFilePlace(file.fileName, FolderInsideUpdater(file.dir))) {
      updaterFiles->push_back(std::move(file));
      continue;
    }
    // The updater never replaces itself; block maps are this tool's own, rewritten below.
    if (IsUpdaterExecutable(file.fileName)) {
      warnings.push_back(L"left out \"" + file.RelativePath() + L"\": the updater never replaces itself through the "
                         L"release's files" + (updaterFiles ? L"" : L" (--updater-version publishes " +
                                                std::wstring(kUpdaterFolder) + L"\\" +
                                                std::wstring(manifest::kUpdaterExecutable) +
                                                L" as the updater's own release)"));
      continue;
    }
    if (IsBlockMapFileName(file.fileName)) continue;
    if (IsCompressedFormFile(file.fileName, file.path)) continue;
    if (std::any_of(leftOut.begin(), leftOut.end(), [&](const std::wstring& p) { return SamePath(p, file.path); })) {
      continue;
    }
    if (SamePath(key, file.path)) {
      error = L"the private key " + file.path + L" lies inside the release folder, which is published";
      return std::nullopt;
    }
    if (const std::optional<std::wstring> reason = WhyLeftOut(file.fileName, file.dir)) {
      warnings.push_back(L"left out \"" + file.RelativePath() + L"\": " + *reason);
      continue;
    }
    if (const std::optional<std::wstring> refusal = RefuseName(file.fileName, file.dir)) {
      refused.push_back(L"\"" + file.RelativePath() + L"\" " + *refusal);
      continue;
    }
    files.push_back(std::move(file));
  }
  std::wstring problems;
  if (!privateKeys.empty()) {
    problems = L"the release folder holds private keys, which would be published with it; move them out:";
    for (const std::wstring& name : privateKeys) problems += L"\n  " + name + L" holds a private key";
    if (!refused.empty()) problems += L"\n";
  }
  if (!refused.empty()) {
    problems += std::to_wstring(refused.size()) + (refused.size() == 1 ? L" file name" : L" file names") +
                L" the updater would refuse; rename or remove:";
    for (const std::wstring& text : refused) problems += L"\n  " + text;
  }
  if (!problems.empty()) {
    error = std::move(problems);
    return std::nullopt;
  }
  return files;
}

// The updater's own release from the files of the release folder's updater
// folder: addresses as for any file, places relative to the updater's folder.
std::optional<UpdaterSection> DescribeUpdater(const std::wstring& version, const std::vector<FoundFile>& files,
                                              std::wstring_view prefix, std::wstring& error) {
  if (std::none_of(files.begin(), files.end(), [](const FoundFile& f) { return FolderInsideUpdater(f.dir).empty(); })) {
    error = L"--updater-version needs the updater's executable at " + std::wstring(kUpdaterFolder) + L"\\" +
            std::wstring(manifest::kUpdaterExecutable) + L" in the release folder";
    return std::nullopt;
  }
  std::optional<std::vector<ReleaseEntry>> entries = DescribeReleaseFiles(files, prefix, error);
  if (!entries) return std::nullopt;
  for (ReleaseEntry& entry : *entries) entry.dir = FolderInsideUpdater(entry.dir);
  return UpdaterSection{version, std::move(*entries)};
}

// The files the release retires against --previous (none without it), each
// listed on the console.
std::optional<std::vector<manifest::RetiredFile>> RetireMissingFiles(const CommandLine& line,
                                                                     const std::vector<ReleaseEntry>& entries,
                                                                     std::wstring& error) {
  const std::optional<std::wstring> previous = line.Option(L"previous");
  if (!previous) return std::vector<manifest::RetiredFile>();
  const std::optional<std::string> bytes = win::ReadWholeFile(*previous);
  if (!bytes) {
    error = L"cannot read the previous manifest " + *previous;
    return std::nullopt;
  }
  const std::optional<xml::Document> document = ParseManifest(*bytes, error);
  if (!document) {
    error = *previous + L": " + error;
    return std::nullopt;
  }
  std::vector<manifest::RetiredFile> retired = RetiredSince(*document, entries);
  for (const manifest::RetiredFile& file : retired) {
    PrintOut(L"retired \"" + file.dir + file.fileName + L"\" (sha256 " + file.sha256 +
             L"): installations remove their copy of that version\n");
  }
  return retired;
}

}  // namespace

int RunManifest(const CommandLine& line) {
  std::wstring error;
  const std::wstring out = *line.Option(L"out");
  const std::wstring mainVersion = *line.Option(L"main-version");
  const std::wstring prefix = line.Option(L"base-url-path").value_or(L"");
  const std::optional<Secret> key = ReadPrivateKeyFile(*line.Option(L"key"), error);
  if (!key) return Fail(error);
  const std::wstring root = WithTrailingBackslash(FullPath(*line.Option(L"root")));
  if (!IsExistingFolder(root)) return Fail(L"the release folder " + *line.Option(L"root") + L" does not exist");
  for (const std::wstring* value : {&mainVersion, &prefix}) {
    if (value->find_first_of(L"\t\r\n") != std::wstring::npos || xml::FindDisallowedChar(*value) != std::wstring::npos) {
      return Fail(L"\"" + *value + L"\" holds a TAB, a line break or another control character, which a signed manifest cannot carry");
    }
  }

  const std::optional<unsigned long long> sequence = ChooseSequence(line, error);
  if (!sequence) return Fail(error);
  const ExpiryChoice expiry = ChooseExpiry(line.Option(L"expires-in"), UtcNow());
  if (!expiry.error.empty()) return Fail(expiry.error);
  const std::optional<std::wstring> updaterVersion = line.Option(L"updater-version");
  if (updaterVersion && (updaterVersion->empty() || updaterVersion->find_first_of(L"\t\r\n") != std::wstring::npos ||
                         xml::FindDisallowedChar(*updaterVersion) != std::wstring::npos)) {
    return Fail(L"--updater-version needs a version without TABs, line breaks or other control characters");
  }
  std::vector<std::wstring> warnings;
  std::vector<FoundFile> updaterFiles;
  const std::optional<std::vector<FoundFile>> files =
      SelectReleaseFiles(root, line, updaterVersion ? &updaterFiles : nullptr, warnings, error);
  if (!files) return Fail(error);
  std::vector<std::wstring> earlierRoots;
  for (const std::wstring& earlier : line.Options(L"patch-from")) {
    const std::wstring folder = WithTrailingBackslash(FullPath(earlier));
    if (!IsExistingFolder(folder)) return Fail(L"the earlier release folder " + earlier + L" does not exist");
    if (SamePath(folder, root)) return Fail(L"--patch-from " + earlier + L" is the release folder itself");
    earlierRoots.push_back(folder);
  }
  std::optional<std::vector<ReleaseEntry>> entries = DescribeReleaseFiles(*files, prefix, error);
  if (!entries) return Fail(error);
  std::vector<std::wstring> notes;
  if (!WriteCompressedForms(*files, *entries, prefix, earlierRoots, notes, error)) return Fail(error);
  std::size_t compressed = 0;
  std::size_t patches = 0;
  for (const ReleaseEntry& entry : *entries) {
    compressed += entry.zst.empty() ? 0 : 1;
    patches += entry.patches.size();
  }

  std::optional<std::vector<manifest::RetiredFile>> retired = RetireMissingFiles(line, *entries, error);
  if (!retired) return Fail(error);

  ReleaseManifest release{mainVersion, *sequence, std::move(*entries), expiry.expires};
  release.retired = std::move(*retired);
  if (updaterVersion) {
    release.updater = DescribeUpdater(*updaterVersion, updaterFiles, prefix, error);
    if (!release.updater) return Fail(error);
  }
  const std::optional<std::string> bytes = SignManifestBytes(WriteManifestXml(release), key->Bytes(), warnings, error);
  if (!bytes) return Fail(error);
  PrintWarnings(warnings);
  for (const std::wstring& note : notes) PrintOut(note + L"\n");
  if (!win::ReplaceWholeFile(out, *bytes)) return Fail(L"cannot write " + out);
  PrintOut(L"wrote " + out + L": " + std::to_wstring(release.entries.size()) + L" files (" +
           std::to_wstring(compressed) + L" compressed, " + std::to_wstring(patches) + L" patches), sequence " +
           std::to_wstring(release.sequence) +
           (release.expires ? L", expires " + *release.expires : std::wstring()) +
           (release.retired.empty() ? std::wstring() : L", " + std::to_wstring(release.retired.size()) + L" retired") +
           (release.updater ? L", updater " + release.updater->version + L" (" +
                                  std::to_wstring(release.updater->files.size()) + L" files)"
                            : std::wstring()) +
           L"\n");
  return kExitOk;
}

}  // namespace orv::release
