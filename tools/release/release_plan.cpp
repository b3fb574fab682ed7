/*
 * Compares releases and prices updates using only places and digests, without touching a file.
 * PlaceKey gives all the functions the same notion of one place, so every lookup and every map
 * must go through it. Digests are compared with letter case folded, because their hexadecimal
 * digits may come in either case.
 */
#include "release/release_plan.h"

#include <algorithm>
#include <set>

#include "base/text_rules.h"

namespace orv::release {

std::wstring PlaceKey(std::wstring_view dir, std::wstring_view fileName) {
  // Each part is trimmed on its own before joining: " lang/" and "a.txt" give "LANG\A.TXT".
  std::wstring key = AsciiUpper(Trim(dir) + Trim(fileName));
  std::replace(key.begin(), key.end(), L'/', L'\\');
  return key;
}

InstalledDigests DigestsOf(const std::vector<ReleaseFile>& files) {
  InstalledDigests digests;
  // When a place is listed twice, emplace keeps the first digest.
  for (const ReleaseFile& file : files) digests.emplace(PlaceKey(file.dir, file.fileName), file.sha256);
  return digests;
}

ReleaseChanges CompareReleases(const std::vector<ReleaseFile>& release, const std::vector<ReleaseFile>& previous) {
  const InstalledDigests before = DigestsOf(previous);
  ReleaseChanges changes;
  for (const ReleaseFile& file : release) {
    const auto found = before.find(PlaceKey(file.dir, file.fileName));
    if (found == before.end()) {
      changes.added.push_back(file.Place());
    } else if (AsciiUpper(found->second) == AsciiUpper(file.sha256)) {
      changes.unchanged.push_back(file.Place());
    } else {
      changes.changed.push_back(file.Place());
    }
  }
  changes.retired = RetiredPlaces(release, previous);
  return changes;
}

std::vector<std::wstring> RetiredPlaces(const std::vector<ReleaseFile>& release,
                                        const std::vector<ReleaseFile>& previous) {
  std::set<std::wstring> now;
  for (const ReleaseFile& file : release) now.insert(PlaceKey(file.dir, file.fileName));
  std::vector<std::wstring> retired;
  std::set<std::wstring> seen;
  for (const ReleaseFile& file : previous) {
    const std::wstring key = PlaceKey(file.dir, file.fileName);
    // A place listed twice in the previous release is reported once, in its first spelling.
    if (!now.contains(key) && seen.insert(key).second) retired.push_back(file.Place());
  }
  return retired;
}

UpdateCost CostOfUpdate(const std::vector<ReleaseFile>& release, const InstalledDigests& installed) {
  UpdateCost cost;
  for (const ReleaseFile& file : release) {
    const auto found = installed.find(PlaceKey(file.dir, file.fileName));
    // An empty string stands for "not installed" and rules out both the current case and every
    // patch.
    const std::wstring have = found == installed.end() ? L"" : AsciiUpper(found->second);
    if (!have.empty() && have == AsciiUpper(file.sha256)) {
      ++cost.current;
      continue;
    }
    std::optional<std::uint64_t> patch;
    for (const PatchSize& p : file.patches) {
      // Keeps the smallest matching patch; value_or lets the first match compare with itself.
      if (!have.empty() && AsciiUpper(p.fromSha256) == have) patch = std::min(p.size, patch.value_or(p.size));
    }
    const std::uint64_t whole = file.size;
    const std::uint64_t compressed = file.zstSize.value_or(whole);
    // A patch must be strictly smaller. With 1000 bytes whole and 400 compressed, a patch of 100
    // is taken, but one of 400 loses to the compressed form. A compressed form of 1000 would in
    // turn lose to the whole file.
    if (patch && *patch < std::min(whole, compressed)) {
      cost.byPatch += *patch;
      ++cost.patched;
    } else if (file.zstSize && compressed < whole) {
      cost.byCompressed += compressed;
      ++cost.compressed;
    } else {
      cost.byWhole += whole;
      ++cost.whole;
    }
  }
  cost.total = cost.byPatch + cost.byCompressed + cost.byWhole;
  return cost;
}

}  // namespace orv::release
