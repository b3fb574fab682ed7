// Before anything is fetched: the room the update needs on the updater's and
// the installation's volumes, against what they have free.
#include "job/install/install_recovery.h"
#include "job/resume_store.h"
#include "job/space_rules.h"
#include "job/update_job.h"
#include "win/diagnostic_log.h"
#include "win/disk_space.h"

namespace orv::job {
namespace {

// The ways `record` may come by, with what each would move.
std::vector<WayCost> CostsOf(const DownloadRecord& record, bool verifying) {
  std::vector<WayCost> costs;
  const std::uint64_t size = record.size.value_or(0);
  // The other forms count only in a verifying run and when the record gives both size and SHA-256;
  // otherwise the plain file is the sole way. A record without a size counts as 0 bytes.
  if (verifying && record.size && !record.sha256.empty()) {
    for (const SignedPatch& patch : record.patches) costs.push_back({WayKind::kPatch, patch.form.size});
    if (!record.blockMapUrl.empty()) costs.push_back({WayKind::kBlockMap, record.blockMapSize});
    if (record.compressed) costs.push_back({WayKind::kCompressed, record.compressed->size});
  }
  costs.push_back({WayKind::kPlain, size});
  return costs;
}

// The text with its first "%s" replaced by `first` and the next by `second`.
std::wstring WithTwoValues(std::wstring text, const std::wstring& first, const std::wstring& second) {
  std::size_t at = text.find(L"%s");
  if (at == std::wstring::npos) return text;
  text.replace(at, 2, first);
  // The search resumes behind the inserted text, so a "%s" inside `first` is not taken for the
  // second place. A text with a single "%s" gets only `first`.
  at = text.find(L"%s", at + first.size());
  if (at != std::wstring::npos) text.replace(at, 2, second);
  return text;
}

}  // namespace

// Sums what the files need, then compares it with the free space. On kFailed the status line has
// already been shown, so the caller only sets the task-bar state and the buttons.
StageResult UpdateJob::CheckDiskSpace(const DownloadList& downloads, std::uint64_t recordBytes, bool verifying) {
  std::uint64_t staged = 0;
  std::uint64_t installed = 0;
  for (const DownloadRecord& record : downloads) {
    if (record.downUrl.empty()) continue;
    // Counted before the skip below: a file kept from an earlier run needs no new staging room,
    // but still has to be copied when the installation is on another volume.
    installed += record.size.value_or(0);
    // A file an earlier run fetched and checked is moved into the staging
    // folder, on the same volume, not fetched again.
    if (verifying && HasCheckedFile(AppDir(), record)) continue;
    staged += StagedBytesAtMost(record.size.value_or(0), CostsOf(record, verifying));
  }
  const std::wstring stagingFolder = AppDir();
  const std::wstring installation = InstallationFolderOf(AppDir());
  const auto freeFor = [this](const std::wstring& folder) {
    return environment_.freeSpace ? environment_.freeSpace(folder) : win::FreeBytesFor(folder);
  };
  const std::wstring stagingVolume = win::VolumeOf(stagingFolder);
  // An empty volume name counts as two volumes, so that two unknown names are not taken for the
  // same one.
  const bool oneVolume = !stagingVolume.empty() && stagingVolume == win::VolumeOf(installation);
  const std::optional<std::uint64_t> stagingFree = freeFor(stagingFolder);
  // One reading serves both on a shared volume, so the two figures cannot differ.
  const std::optional<std::uint64_t> installFree = oneVolume ? stagingFree : freeFor(installation);
  if (!stagingFree || !installFree) {
    win::LogEvent(L"[space] the free space of " + stagingFolder + L" or " + installation +
                  L" cannot be read; the update goes on without the check");
    return StageResult::kGoOn;
  }
  // With 160 bytes staged, 100 installed and a record of 5, one volume needs 165 in all; two
  // volumes need 160 and 105.
  const SpaceNeed need = SpaceNeeded(staged, installed, recordBytes, oneVolume);
  win::LogEvent(L"[space] staging needs at most " + std::to_wstring(need.staging) + L" bytes, the install " +
                std::to_wstring(need.install) + (oneVolume ? L", on one volume with " : L"; the staging volume has ") +
                std::to_wstring(*stagingFree) + L" bytes free" +
                (oneVolume ? L"" : L", the installation's " + std::to_wstring(*installFree)));
  const std::optional<Shortfall> shortfall = FindShortfall(need, *stagingFree, *installFree, oneVolume);
  if (!shortfall) return StageResult::kGoOn;
  win::LogEvent(L"[space] not enough room: " + std::to_wstring(shortfall->needed) + L" bytes needed, " +
                std::to_wstring(shortfall->free) + L" free; nothing is fetched");
  // The need comes first in the message, then the free space. A need of 41943041 bytes against
  // 41943040 free reads as 40.1 MB and 40.0 MB.
  Status(WithTwoValues(Messages().Psldiskspace, MegabytesUp(shortfall->needed), MegabytesDown(shortfall->free)));
  return StageResult::kFailed;
}

void UpdateJob::SayIfDiskFull() const {
  // The count is compared with the one BeginRun noted, so disk-full writes from before this run
  // are left out: 3 then and 5 now means 2. BeginRun must therefore have come first.
  const std::uint64_t writes = win::DiskFullWrites() - diskFullWritesAtStart_;
  // Callers ask after a failed download, check or install; with no such write the failure had
  // another cause and nothing is added.
  if (writes == 0) return;
  win::LogEvent(L"[space] " + std::to_wstring(writes) +
                L" writes found the disk full; nothing is installed, and files fetched and checked stay for the "
                L"next run");
  Status(Messages().Psldiskfull);
}

}  // namespace orv::job
