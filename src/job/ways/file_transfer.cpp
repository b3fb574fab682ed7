#include "job/ways/file_transfer.h"

#include <vector>

#include "job/ways/block_map_way.h"
#include "job/ways/compressed_way.h"
#include "job/ways/diff_way.h"
#include "job/install/install_recovery.h"
#include "job/ways/patch_way.h"
#include "job/ways/plain_way.h"
#include "job/update_job.h"
#include "win/crypto.h"
#include "win/diagnostic_log.h"
#include "win/whole_file.h"

namespace orv::job {
namespace {

// The diagnostic log's tag of each way, and what a fall to it is called.
const wchar_t* WayTag(WayKind kind) {
  switch (kind) {
    case WayKind::kPatch: return L"[patch] ";
    case WayKind::kDiff: return L"[diff] ";
    case WayKind::kBlockMap: return L"[delta] ";
    case WayKind::kCompressed: return L"[compressed] ";
    case WayKind::kPlain: break;
  }
  return L"[download] ";
}
const wchar_t* FallTo(WayKind kind) {
  switch (kind) {
    case WayKind::kPatch: return L"; next: another patch";
    case WayKind::kDiff: return L"; next: a diff";
    case WayKind::kBlockMap: return L"; next: the block map";
    case WayKind::kCompressed: return L"; fetched compressed";
    case WayKind::kPlain: break;
  }
  return L"; fetched whole";
}
// What the log says of a file that came by `kind`.
const wchar_t* TakenBy(WayKind kind) {
  switch (kind) {
    case WayKind::kPatch: return L"rebuilt from a patch";
    case WayKind::kDiff: return L"rebuilt from a diff";
    case WayKind::kBlockMap: return L"built from the installed copy's blocks and ranges";
    case WayKind::kCompressed: return L"fetched compressed";
    case WayKind::kPlain: break;
  }
  return L"fetched whole";
}

// The installed file, held and mapped, with its SHA-256: hashed once, here,
// for the record's patches, which read it from the same mapping (nobody can
// write the file meanwhile).
struct InstalledReference {
  std::shared_ptr<const win::MappedFile> mapped;
  std::wstring sha256;
};

std::optional<InstalledReference> HashInstalled(const DownloadRecord& record, const std::wstring& installedPath) {
  if (record.patches.empty() || installedPath.empty()) return std::nullopt;
  auto mapped = std::make_shared<win::MappedFile>();
  std::wstring error;
  if (!mapped->Open(installedPath, error)) {
    win::LogEvent(L"[patch] " + record.Place() + L": the installed file cannot be read: " + error);
    return std::nullopt;
  }
  const std::optional<std::string> digest = win::Sha256(mapped->Bytes());
  if (!digest) return std::nullopt;
  const std::string hex = win::ToHex(*digest);
  return InstalledReference{std::move(mapped), std::wstring(hex.begin(), hex.end())};
}

// The ways this file may come by, the plain file last.
std::vector<std::unique_ptr<TransferWay>> WaysFor(const DownloadRecord& record, const std::wstring& installedPath,
                                                  bool verifying) {
  std::vector<std::unique_ptr<TransferWay>> ways;
  // Only a signed entry's bytes are ever matched against the installed copy
  // or decoded.
  if (verifying && record.size && !record.sha256.empty()) {
    if (const std::optional<InstalledReference> installed = HashInstalled(record, installedPath)) {
      for (const SignedPatch& patch : record.patches) {
        if (patch.fromSha256 != installed->sha256) continue;
        if (patch.byteDiff) {
          ways.push_back(std::make_unique<DiffWay>(record, patch, installed->mapped));
        } else {
          ways.push_back(std::make_unique<PatchWay>(record, patch, installed->mapped));
        }
      }
      if (ways.empty()) win::LogEvent(L"[patch] " + record.Place() + L": no patch applies to the installed file");
    }
    if (!record.blockMapUrl.empty() && !installedPath.empty()) ways.push_back(std::make_unique<BlockMapWay>(record));
    if (record.compressed) ways.push_back(std::make_unique<CompressedWay>(record));
  }
  ways.push_back(std::make_unique<PlainWay>(record, verifying));
  return ways;
}

}  // namespace

FetchedFile FetchFile(win::HttpClient& http, const DownloadRecord& record, const std::wstring& appDir,
                      const std::wstring& stagingPrefix, bool verifying, const BlockFetchEvents& blockEvents) {
  FetchedFile fetched;
  try {
    // A file whose size and digest the release does not give could never be
    // installed: it is not even requested.
    if (verifying && (!record.size || record.sha256.empty())) {
      win::LogEvent(L"[download] " + record.downUrl + L" not requested: the release gives no size and SHA-256");
      return fetched;
    }
    // A file an earlier run fetched and checked is hashed again, not fetched.
    if (verifying) {
      if (std::shared_ptr<win::HeldFile> checked = TakeCheckedFile(appDir, record)) {
        fetched.held = std::move(checked);
        return fetched;
      }
    }
    // Only the ways that build from the installed copy look for it.
    std::wstring installedPath;
    if (verifying && (!record.blockMapUrl.empty() || !record.patches.empty())) {
      installedPath = InstallationFolderOf(appDir) + record.dir + record.fileName;
      if (!win::IsExistingFile(installedPath)) installedPath.clear();
    }
    std::vector<std::unique_ptr<TransferWay>> ways = WaysFor(record, installedPath, verifying);
    std::vector<WayCost> costs;
    costs.reserve(ways.size());
    for (const auto& way : ways) costs.push_back(WayCost{way->Kind(), way->BytesToMove()});
    const std::vector<WayTurn> turns = OrderWays(costs);
    const WayContext context{http, record, appDir, stagingPrefix, installedPath, blockEvents};
    for (std::size_t at = 0; at < turns.size(); ++at) {
      TransferWay& way = *ways[turns[at].index];
      WayResult result = way.Fetch(context, turns[at].ceiling);
      if (result.kind == WayResult::Kind::kStopped) {
        fetched.stopped = true;
        return fetched;
      }
      if (result.kind == WayResult::Kind::kFetched) {
        // A way's note says how the file came; without one the way's name does.
        win::LogEvent(WayTag(way.Kind()) + record.Place() + L": " +
                      (result.note.empty() ? std::wstring(TakenBy(way.Kind())) : result.note));
        fetched.held = std::move(result.held);
        fetched.kept = std::move(result.kept);
        return fetched;
      }
      if (way.Kind() == WayKind::kPlain) {
        if (!result.reason.empty() && result.reason.rfind(L"not requested", 0) == 0) {
          win::LogEvent(L"[download] " + record.downUrl + L" " + result.reason);
        }
        break;
      }
      const WayKind next = at + 1 < turns.size() ? ways[turns[at + 1].index]->Kind() : WayKind::kPlain;
      win::LogEvent(WayTag(way.Kind()) + record.Place() + L": " + result.reason + FallTo(next));
    }
  } catch (...) {
    // This record only: the stage goes on with the next.
    fetched = FetchedFile{};
  }
  return fetched;
}

void LetGo(FetchedFile& fetched) {
  if (fetched.kept) {
    fetched.kept->Drop();
  } else if (fetched.held) {
    fetched.held->Discard();
  }
  fetched.held.reset();
  fetched.kept.reset();
}

}  // namespace orv::job
