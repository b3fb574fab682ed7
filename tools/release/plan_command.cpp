// orv-release plan --root FOLDER [--previous OLD] [--patch-from EARLIER ...] [--json]
#include "release/commands.h"
#include "release/compressed_forms.h"
#include "release/console_output.h"
#include "release/json_writer.h"
#include "release/manifest_files.h"
#include "release/manifest_signing.h"
#include "release/paths.h"
#include "release/release_entries.h"
#include "release/release_plan.h"
#include "release/release_selection.h"
#include "win/crypto.h"
#include "win/whole_file.h"

namespace orv::release {
namespace {

// What an update from one earlier release (or from an unknown version) moves.
struct PlannedUpdate {
  std::optional<std::wstring> from;  // the earlier release's folder; none: an unknown version
  UpdateCost cost;
};

// The digests of the earlier release's files at the places the release has.
std::optional<InstalledDigests> DigestsInFolder(const std::wstring& earlierRoot, const std::vector<ReleaseFile>& release,
                                                std::wstring& error) {
  // Only places the release also has are hashed; whatever else the earlier folder holds costs an
  // update nothing.
  InstalledDigests digests;
  for (const ReleaseFile& file : release) {
    const std::wstring path = earlierRoot + file.dir + file.fileName;
    // A missing file is no error. Its place stays out of the map, and CostOfUpdate then counts the
    // file as not installed.
    if (!win::IsExistingFile(path)) continue;
    const std::optional<win::FileDigest> digest = win::Sha256OfFile(path);
    if (!digest) {
      error = L"cannot read " + path;
      return std::nullopt;
    }
    // Hexadecimal digits are ASCII, so widening them char by char yields the same text.
    const std::string hex = win::ToHex(digest->sha256);
    digests.emplace(PlaceKey(file.dir, file.fileName), std::wstring(hex.begin(), hex.end()));
  }
  return digests;
}

std::wstring Bytes(std::uint64_t bytes) { return std::to_wstring(bytes) + L" bytes"; }

// The first figure is the sum of the three in brackets: 200 bytes by patch, 400 compressed and 600
// whole give 1200. Files already installed as they are add to their count but to no byte figure.
std::wstring CostLine(const UpdateCost& cost) {
  return Bytes(cost.total) + L": " + std::to_wstring(cost.patched) + L" files by patch (" + Bytes(cost.byPatch) +
         L"), " + std::to_wstring(cost.compressed) + L" compressed (" + Bytes(cost.byCompressed) + L"), " +
         std::to_wstring(cost.whole) + L" whole (" + Bytes(cost.byWhole) + L"), " + std::to_wstring(cost.current) +
         L" already as they are";
}

void WriteCost(JsonWriter& json, const PlannedUpdate& update) {
  json.BeginObject().Key(L"from");
  // The key is written in both cases, with null for an unknown version, so that a reader finds the
  // same fields in each object.
  update.from ? json.String(*update.from) : json.Null();
  const UpdateCost& cost = update.cost;
  json.Field(L"bytes", cost.total)
      .Field(L"byPatch", cost.byPatch)
      .Field(L"byCompressed", cost.byCompressed)
      .Field(L"byWhole", cost.byWhole)
      .Field(L"patchedFiles", std::uint64_t{cost.patched})
      .Field(L"compressedFiles", std::uint64_t{cost.compressed})
      .Field(L"wholeFiles", std::uint64_t{cost.whole})
      .Field(L"currentFiles", std::uint64_t{cost.current})
      .EndObject();
}

void PrintPlaces(const wchar_t* what, const std::vector<std::wstring>& places) {
  for (const std::wstring& place : places) PrintOut(L"  " + std::wstring(what) + L" " + place + L"\n");
}

}  // namespace

// Checks the arguments first, then selects and describes the files, measures their forms, and only
// then computes costs. Each stage needs the one before it, and the first failure ends the command
// through Fail. Results are printed after all the work has succeeded.
int RunPlan(const CommandLine& line) {
  std::wstring error;
  const bool json = line.Switch(L"json");
  if (json) KeepStandardOutputForJson();
  // Requires --root to be present, since the option is dereferenced without a test.
  const std::wstring rootGiven = *line.Option(L"root");
  if (error = WhyNotAFolder(rootGiven, L"the release folder"); !error.empty()) return Fail(error);
  const std::wstring root = WithTrailingBackslash(FullPath(rootGiven));
  std::vector<std::wstring> earlierRoots;
  const std::vector<std::wstring> earlierGiven = line.Options(L"patch-from");
  for (const std::wstring& earlier : earlierGiven) {
    if (error = WhyNotAFolder(earlier, L"the earlier release folder"); !error.empty()) return Fail(error);
    const std::wstring folder = WithTrailingBackslash(FullPath(earlier));
    // Both sides have been through FullPath and WithTrailingBackslash, so another spelling of the
    // release folder, such as a relative one, is recognised too.
    if (SamePath(folder, root)) return Fail(L"--patch-from " + earlier + L" is the release folder itself");
    // Grows in step with earlierGiven: each pass either adds one folder or leaves the command. The
    // cost loop below relies on this when it uses one index for both lists.
    earlierRoots.push_back(folder);
  }
  const std::optional<std::wstring> previous = line.Option(L"previous");
  std::optional<std::vector<ReleaseFile>> previousFiles;
  // The previous manifest is read and parsed before the release folder is walked, so an unreadable
  // one is reported before any file is hashed.
  if (previous) {
    const std::optional<std::string> bytes = win::ReadWholeFile(*previous);
    if (!bytes) return Fail(L"cannot read the previous manifest " + *previous);
    const std::optional<xml::Document> document = ParseManifest(*bytes, error);
    if (!document) return Fail(*previous + L": " + error);
    previousFiles = ReadListedFiles(*document);
    if (!previousFiles) return Fail(*previous + L" is no release manifest (it has no RootNode with a Struct)");
  }

  std::vector<std::wstring> warnings;
  ReleaseSelection selection;
  // The previous manifest may lie in the release folder, where it would otherwise be a candidate
  // for the release like any other file.
  if (previous) selection.leftOut.push_back(*previous);
  const std::optional<std::vector<FoundFile>> files = SelectReleaseFiles(root, selection, nullptr, warnings, error);
  if (!files) return Fail(error);
  // Printed before the test for an empty list, so that the warnings of the selection still appear
  // when it leaves nothing to publish.
  PrintWarnings(warnings);
  if (files->empty()) return Fail(L"the release folder " + rootGiven + L" holds no file to publish");
  // The empty prefix does no harm to a plan: download addresses are not carried over into the
  // ReleaseFile list that the costs are computed from.
  std::optional<std::vector<ReleaseEntry>> entries = DescribeReleaseFiles(*files, L"", error, FormsOutput::kMeasureOnly);
  if (!entries) return Fail(error);
  std::vector<std::wstring> notes;
  // Has to run between DescribeReleaseFiles, which sets neither compressed forms nor patches, and
  // the loop below, which reads both from the entries.
  if (!WriteCompressedForms(*files, *entries, L"", earlierRoots, notes, error, FormsOutput::kMeasureOnly)) {
    return Fail(error);
  }

  // Reduces the entries to what the platform-free planning functions take: place, size, digest and
  // the sizes of the other forms.
  std::vector<ReleaseFile> release;
  std::uint64_t releaseBytes = 0;
  for (const ReleaseEntry& entry : *entries) {
    ReleaseFile& file = release.emplace_back();
    file.dir = entry.dir;
    file.fileName = entry.fileName;
    file.size = entry.size;
    file.sha256 = entry.sha256;
    // Without a compressed form zstSize stays unset. A size of 0 would instead look to
    // CostOfUpdate like the cheapest way to fetch the file.
    if (!entry.zst.empty()) file.zstSize = entry.zstSize;
    for (const ReleasePatch& patch : entry.patches) file.patches.push_back({patch.from, patch.size});
    releaseBytes += entry.size;
  }
  std::vector<PlannedUpdate> updates;
  // One update for each earlier folder, in the order given. Every one hashes the files of that
  // folder again at the release's places.
  for (std::size_t i = 0; i < earlierRoots.size(); ++i) {
    const std::optional<InstalledDigests> digests = DigestsInFolder(earlierRoots[i], release, error);
    if (!digests) return Fail(error);
    updates.push_back({earlierGiven[i], CostOfUpdate(release, *digests)});
  }
  // The last update has no installed digests, so no patch can apply and no file counts as current.
  // Each file comes compressed or whole, which makes this the dearest case.
  updates.push_back({std::nullopt, CostOfUpdate(release, {})});
  // Set exactly when --previous was given, which is why the output below may dereference previous
  // wherever changes has a value.
  const std::optional<ReleaseChanges> changes =
      previousFiles ? std::optional(CompareReleases(release, *previousFiles)) : std::nullopt;

  if (json) {
    JsonWriter summary;
    summary.BeginObject()
        .Field(L"command", L"plan")
        .Field(L"root", rootGiven)
        .Field(L"files", std::uint64_t{release.size()})
        .Field(L"bytes", releaseBytes)
        .Key(L"previous");
    if (changes) {
      summary.BeginObject()
          .Field(L"manifest", *previous)
          .Field(L"added", changes->added)
          .Field(L"changed", changes->changed)
          .Field(L"retired", changes->retired)
          .Field(L"unchanged", changes->unchanged)
          .EndObject();
    } else {
      // The key has already been written, so a value must follow it even when there is nothing to
      // compare with.
      summary.Null();
    }
    summary.Key(L"updates").BeginArray();
    for (const PlannedUpdate& update : updates) WriteCost(summary, update);
    summary.EndArray().Field(L"warnings", warnings).Field(L"notes", notes).EndObject();
    PrintJson(summary.Text());
    return kExitOk;
  }
  for (const std::wstring& note : notes) PrintOut(note + L"\n");
  PrintOut(L"plan for " + rootGiven + L": " + std::to_wstring(release.size()) + L" files, " + Bytes(releaseBytes) +
           L"; nothing was written\n");
  // The text output gives unchanged files as a number only; the JSON summary lists their places as
  // well.
  if (changes) {
    PrintOut(L"against " + *previous + L": " + std::to_wstring(changes->added.size()) + L" added, " +
             std::to_wstring(changes->changed.size()) + L" changed, " + std::to_wstring(changes->retired.size()) +
             L" retired, " + std::to_wstring(changes->unchanged.size()) + L" unchanged\n");
    PrintPlaces(L"added", changes->added);
    PrintPlaces(L"changed", changes->changed);
    PrintPlaces(L"retired", changes->retired);
  }
  for (const PlannedUpdate& update : updates) {
    PrintOut(L"an update from " + (update.from ? *update.from : std::wstring(L"an unknown version")) + L" moves " +
             CostLine(update.cost) + L"\n");
  }
  return kExitOk;
}

}  // namespace orv::release
