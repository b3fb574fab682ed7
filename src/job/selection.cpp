/*
 * Walks the release's files once, drops those that may not be installed or already have the
 * release's version, and copies the rest into download records.
 */
#include "job/selection.h"

#include "base/text_rules.h"
#include "manifest/entry_rules.h"

namespace orv::job {

DownloadList SelectDownloads(const manifest::Release& release, const manifest::LocalVersionRecord& installed,
                             bool updateAll, std::wstring_view baseUrl, std::wstring_view updaterFolder) {
  DownloadList list;
  for (const manifest::ReleaseFile& file : release.Files()) {
    if (!manifest::IsInstallCandidate(file.fileName, file.dir, file.downAddress, updaterFolder)) continue;
    // With updateAll the installed version is not looked up at all.
    if (!updateAll && SameValue(installed.FindFileVersionView(file.fileName, file.dir), file.version)) continue;
    std::wstring downUrl;
    downUrl.reserve(baseUrl.size() + file.downAddress.size());
    downUrl.append(baseUrl).append(file.downAddress);
    // The reference stays valid because nothing else is appended to the list before the next file.
    DownloadRecord& record =
        list.emplace_back(DownloadRecord{std::wstring(file.fileName), std::wstring(file.dir), std::wstring(file.version),
                                         std::move(downUrl), file.size, std::wstring(file.sha256)});
    // Without a block map the record's three block map fields keep their defaults.
    if (!file.blockMap.empty()) {
      record.blockMapUrl.reserve(baseUrl.size() + file.blockMap.size());
      record.blockMapUrl.append(baseUrl).append(file.blockMap);
      record.blockMapSize = file.blockMapSize;
      record.blockMapSha256 = file.blockMapSha256;
    }
  }
  return list;
}

}  // namespace orv::job
