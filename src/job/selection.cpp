#include "job/selection.h"

#include "base/text_rules.h"
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "manifest/entry_rules.h"
#include "manifest/retired_files.h"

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

namespace {

std::wstring PlaceKey(std::wstring_view dir, std::wstring_view fileName) {
  std::wstring key = AsciiUpper(std::wstring(dir).append(fileName));
  std::replace(key.begin(), key.end(), L'/', L'\\');
  return key;
}

// "a\b\" gives "a\b\" and "a\", innermost first.
std::vector<std::wstring> FolderLevels(std::wstring_view dir) {
  std::vector<std::wstring> levels;
  while (!dir.empty()) {
    levels.emplace_back(dir);
    dir.remove_suffix(1);  // its separator
    const size_t separator = dir.find_last_of(L"\\/");
    dir = separator == std::wstring_view::npos ? std::wstring_view() : dir.substr(0, separator + 1);
  }
  return levels;
}

}  // namespace

std::vector<Retirement> SelectRetirements(const manifest::Release& release, std::wstring_view updaterFolder,
                                          std::vector<std::wstring>* passedOver) {
  std::unordered_set<std::wstring> shipped;
  std::vector<std::wstring> shippedFolders;
  for (const manifest::ReleaseFile& file : release.Files()) {
    shipped.insert(PlaceKey(file.dir, file.fileName));
    shippedFolders.push_back(PlaceKey(file.dir, L""));
  }
  std::vector<Retirement> retirements;
  std::unordered_map<std::wstring, size_t> byPlace;
  for (const manifest::RetiredFile& retired : release.Retired()) {
    if (!manifest::MayRetire(retired.fileName, retired.dir, updaterFolder)) {
      if (passedOver) passedOver->push_back(retired.dir + retired.fileName);
      continue;
    }
    const std::wstring key = PlaceKey(retired.dir, retired.fileName);
    if (shipped.contains(key)) continue;
    const auto [found, added] = byPlace.try_emplace(key, retirements.size());
    if (added) {
      Retirement& place = retirements.emplace_back(Retirement{retired.fileName, retired.dir, {}, {}});
      for (std::wstring& level : FolderLevels(retired.dir)) {
        const std::wstring folderKey = PlaceKey(level, L"");
        const bool holdsEntry = std::any_of(shippedFolders.begin(), shippedFolders.end(), [&](const std::wstring& f) {
          return f.starts_with(folderKey);
        });
        if (!holdsEntry) place.folders.push_back(std::move(level));
      }
    }
    std::vector<std::wstring>& digests = retirements[found->second].sha256s;
    if (std::find(digests.begin(), digests.end(), retired.sha256) == digests.end()) digests.push_back(retired.sha256);
  }
  return retirements;
}

}  // namespace orv::job
