// orv-release manifest --root FOLDER --main-version V --key KEYFILE --out MANIFEST
//                      (--previous OLD | --sequence N | --first) [--base-url-path PREFIX]
//                      [--expires-in DURATION] [--updater-version V] [--patch-from EARLIER ...]
#include <algorithm>

#include "base/text_rules.h"
#include "base/utc_time.h"
#include "base/whole_number.h"
#include "base/xml_chars.h"
#include "release/block_map_file.h"
#include "manifest/canonical_text.h"
#include "manifest/entry_rules.h"
#include "manifest/manifest_reader.h"
#include "release/commands.h"
#include "release/compressed_forms.h"
#include "release/console_output.h"
#include "release/expiry_option.h"
#include "release/json_writer.h"
#include "release/key_files.h"
#include "release/manifest_signing.h"
#include "release/manifest_writer.h"
#include "release/paths.h"
#include "release/release_entries.h"
#include "release/release_folder.h"
#include "release/release_names.h"
#include "release/release_rules.h"
#include "release/release_selection.h"
#include "release/retirement.h"
#include "release/secret_files.h"
#include "win/whole_file.h"

namespace orv::release {
namespace {


// The new release's sequence: one more than the previous manifest's, the
// number given, or 1 for the first release. One of them must be asked for: a
// release numbered 1 by default would be refused by every installation that
// holds a later one. The previous manifest, once read, is kept in
// `previousDocument` for what else the release takes from it.
std::optional<unsigned long long> ChooseSequence(const CommandLine& line, std::wstring& previousMainVersion,
                                                 std::optional<xml::Document>& previousDocument,
                                                 std::wstring& error) {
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
  previousDocument = ParseManifest(*bytes, error);
  const std::optional<xml::Document>& document = previousDocument;
  if (!document) {
    error = *previous + L": " + error;
    return std::nullopt;
  }
  if (error = ExpiryCarriedForward(*document, *previous, line.Option(L"expires-in")); !error.empty()) {
    return std::nullopt;
  }
  if (const std::optional<xml::Node> rootNode = manifest::FindChild(document->Top(), manifest::kRootNode)) {
    if (const std::optional<xml::Node> version = manifest::FindChild(*rootNode, manifest::kMainVersion)) {
      previousMainVersion = Trim(manifest::ElementText(*version).value_or(L""));
    }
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

// The updater's own release from the files of the release folder's updater
// folder: addresses as for any file, places relative to the updater's folder.
// The executable's presence is checked before the work begins.
std::optional<UpdaterSection> DescribeUpdater(const std::wstring& version, const std::vector<FoundFile>& files,
                                              std::wstring_view prefix, std::wstring& error) {
  std::optional<std::vector<ReleaseEntry>> entries = DescribeReleaseFiles(files, prefix, error);
  if (!entries) return std::nullopt;
  for (ReleaseEntry& entry : *entries) entry.dir = FolderInsideUpdater(entry.dir);
  return UpdaterSection{version, std::move(*entries)};
}

// The files the release retires against the previous manifest (none
// without one), each listed on the console.
std::vector<manifest::RetiredFile> RetireMissingFiles(const std::optional<xml::Document>& previous,
                                                      const std::vector<ReleaseEntry>& entries) {
  if (!previous) return {};
  std::vector<manifest::RetiredFile> retired = RetiredSince(*previous, entries);
  for (const manifest::RetiredFile& file : retired) {
    PrintOut(L"retired \"" + file.dir + file.fileName + L"\" (sha256 " + file.sha256 +
             L"): installations remove their copy of that version\n");
  }
  return retired;
}

}  // namespace

int RunManifest(const CommandLine& line) {
  std::wstring error;
  const bool json = line.Switch(L"json");
  if (json) KeepStandardOutputForJson();
  const std::wstring out = *line.Option(L"out");
  const std::wstring mainVersion = *line.Option(L"main-version");
  const std::wstring prefix = line.Option(L"base-url-path").value_or(L"");
  // Everything that can be judged before the work is judged first: a mistake
  // found after minutes of compression would leave its files behind.
  const std::optional<Secret> key = ReadPrivateKeyFile(*line.Option(L"key"), error);
  if (!key) return Fail(error);
  if (error = WhyNotAFolder(*line.Option(L"root"), L"the release folder"); !error.empty()) return Fail(error);
  const std::wstring root = WithTrailingBackslash(FullPath(*line.Option(L"root")));
  if (error = WhyNotWritable(out); !error.empty()) return Fail(error);
  for (const std::wstring* value : {&mainVersion, &prefix}) {
    if (value->find_first_of(L"\t\r\n") != std::wstring::npos || xml::FindDisallowedChar(*value) != std::wstring::npos) {
      return Fail(L"\"" + *value + L"\" holds a TAB, a line break or another control character, which a signed manifest cannot carry");
    }
  }
  std::vector<std::wstring> earlierRoots;
  for (const std::wstring& earlier : line.Options(L"patch-from")) {
    if (error = WhyNotAFolder(earlier, L"the earlier release folder"); !error.empty()) return Fail(error);
    const std::wstring folder = WithTrailingBackslash(FullPath(earlier));
    if (SamePath(folder, root)) return Fail(L"--patch-from " + earlier + L" is the release folder itself");
    earlierRoots.push_back(folder);
  }
  const std::optional<std::wstring> updaterVersion = line.Option(L"updater-version");
  if (updaterVersion && (updaterVersion->empty() || updaterVersion->find_first_of(L"\t\r\n") != std::wstring::npos ||
                         xml::FindDisallowedChar(*updaterVersion) != std::wstring::npos)) {
    return Fail(L"--updater-version needs a version without TABs, line breaks or other control characters");
  }

  std::wstring previousMainVersion;
  std::optional<xml::Document> previousDocument;
  const std::optional<unsigned long long> sequence = ChooseSequence(line, previousMainVersion, previousDocument, error);
  if (!sequence) return Fail(error);
  const ExpiryChoice expiry = ChooseExpiry(line.Option(L"expires-in"), UtcNow());
  if (!expiry.error.empty()) return Fail(expiry.error);
  std::vector<std::wstring> warnings;
  std::vector<FoundFile> updaterFiles;
  ReleaseSelection selection{{out}, *line.Option(L"key")};
  const std::optional<std::wstring> previous = line.Option(L"previous");
  if (previous) selection.leftOut.push_back(*previous);
  const std::optional<std::vector<FoundFile>> files =
      SelectReleaseFiles(root, selection, updaterVersion ? &updaterFiles : nullptr, warnings, error);
  if (!files) return Fail(error);
  // An empty release installs nothing and is recorded all the same: every
  // installation would believe it holds a release whose files it never got.
  if (files->empty()) {
    PrintWarnings(warnings);
    return Fail(L"the release folder " + *line.Option(L"root") + L" holds no file to publish");
  }
  if (updaterVersion && std::none_of(updaterFiles.begin(), updaterFiles.end(),
                                     [](const FoundFile& f) { return FolderInsideUpdater(f.dir).empty(); })) {
    return Fail(L"--updater-version needs the updater's executable at " + std::wstring(kUpdaterFolder) + L"\\" +
                std::wstring(manifest::kUpdaterExecutable) + L" in the release folder");
  }
  // Said before the work, so that a slip can be stopped before it costs minutes.
  std::vector<std::wstring> early;
  if (previous && !previousMainVersion.empty() && previousMainVersion == mainVersion) {
    early.push_back(L"--main-version " + mainVersion + L" is the main version of " + *previous +
                    L" too; installations show it as the version they hold");
  }
  if (previous && SamePath(FullPath(*previous), FullPath(out))) {
    early.push_back(L"--out " + out + L" replaces the previous manifest that --previous read; keep a copy of it "
                    L"for the next --previous and --patch-from if you still need it");
  }
  PrintWarnings(early);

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

  std::vector<manifest::RetiredFile> retired = RetireMissingFiles(previousDocument, *entries);

  ReleaseManifest release{mainVersion, *sequence, std::move(*entries), expiry.expires};
  release.retired = std::move(retired);
  if (updaterVersion) {
    release.updater = DescribeUpdater(*updaterVersion, updaterFiles, prefix, error);
    if (!release.updater) return Fail(error);
  }
  const std::optional<std::string> bytes = SignManifestBytes(WriteManifestXml(release), key->Bytes(), warnings, error);
  if (!bytes) return Fail(error);
  PrintWarnings(warnings);
  for (const std::wstring& note : notes) PrintOut(note + L"\n");
  if (!win::ReplaceWholeFile(out, *bytes)) return Fail(L"cannot write " + out);
  if (json) {
    JsonWriter summary;
    summary.BeginObject()
        .Field(L"command", L"manifest")
        .Field(L"out", out)
        .Field(L"files", std::uint64_t{release.entries.size()})
        .Field(L"compressed", std::uint64_t{compressed})
        .Field(L"patches", std::uint64_t{patches})
        .Field(L"retired", std::uint64_t{release.retired.size()})
        .Field(L"sequence", std::uint64_t{release.sequence})
        .Field(L"mainVersion", mainVersion);
    summary.Key(L"expires");
    release.expires ? summary.String(*release.expires) : summary.Null();
    summary.Key(L"updaterVersion");
    release.updater ? summary.String(release.updater->version) : summary.Null();
    early.insert(early.end(), warnings.begin(), warnings.end());
    summary.Field(L"warnings", early).Field(L"notes", notes).EndObject();
    PrintJson(summary.Text());
    return kExitOk;
  }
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
