#include "job/selection.h"

#include "base/text_rules.h"
#include "manifest/entry_rules.h"

namespace orv::job {

DownloadList SelectDownloads(const manifest::Release& release, const manifest::LocalVersionRecord& installed,
                             bool updateAll, std::wstring_view baseUrl, std::wstring_view updaterFolder) {
  DownloadList list;
  for (const manifest::ReleaseFile& file : release.Files()) {
    if (!manifest::IsInstallCandidate(file.fileName, file.dir, file.downAddress, updaterFolder)) continue;
    if (!updateAll && SameValue(installed.FindFileVersionView(file.fileName, file.dir), file.version)) continue;
    std::wstring downUrl;
    downUrl.reserve(baseUrl.size() + file.downAddress.size());
    downUrl.append(baseUrl).append(file.downAddress);
    DownloadRecord& record =
        list.emplace_back(DownloadRecord{std::wstring(file.fileName), std::wstring(file.dir), std::wstring(file.version),
                                         std::move(downUrl), file.size, std::wstring(file.sha256)});
    if (!file.blockMap.empty()) {
      record.blockMapUrl.reserve(baseUrl.size() + file.blockMap.size());
      record.blockMapUrl.append(baseUrl).append(file.blockMap);
      record.blockMapSize = file.blockMapSize;
      record.blockMapSha256 = file.blockMapSha256;
    }
    const auto form = [&baseUrl](std::wstring_view address, std::uint64_t size, std::wstring_view sha256) {
      std::wstring url;
      url.reserve(baseUrl.size() + address.size());
      url.append(baseUrl).append(address);
      return SignedForm{std::move(url), size, std::wstring(sha256)};
    };
    if (file.compressed) record.compressed = form(file.compressed->address, file.compressed->size, file.compressed->sha256);
    for (const manifest::FilePatch& patch : file.patches) {
      record.patches.push_back(
          SignedPatch{std::wstring(patch.fromSha256), form(patch.address, patch.size, patch.sha256), patch.byteDiff});
    }
  }
  return list;
}

}  // namespace orv::job
