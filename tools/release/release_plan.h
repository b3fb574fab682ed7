// What a release changes and what an update to it costs, from the files'
// places and digests alone. Platform-free.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::release {

// A file's place as the updater joins and compares it: trimmed, folder and
// name joined directly, ASCII letters folded, one separator style.
std::wstring PlaceKey(std::wstring_view dir, std::wstring_view fileName);

struct PatchSize {
  std::wstring fromSha256;  // the earlier file it rebuilds from
  std::uint64_t size = 0;
};

// A file of a release: what it is and the forms it can come in.
struct ReleaseFile {
  std::wstring dir;
  std::wstring fileName;
  std::uint64_t size = 0;
  std::wstring sha256;                   // lower-case hexadecimal
  std::optional<std::uint64_t> zstSize;  // its compressed whole, where it has one
  std::vector<PatchSize> patches;

  std::wstring Place() const { return dir + fileName; }
};

// The digests of an installation (or an earlier release), by PlaceKey.
using InstalledDigests = std::map<std::wstring, std::wstring>;
InstalledDigests DigestsOf(const std::vector<ReleaseFile>& files);

// The release against the one before: places in the release's order, retired
// ones in the previous release's order.
struct ReleaseChanges {
  std::vector<std::wstring> added;
  std::vector<std::wstring> changed;
  std::vector<std::wstring> unchanged;
  std::vector<std::wstring> retired;  // listed before, no longer in the release
};
ReleaseChanges CompareReleases(const std::vector<ReleaseFile>& release, const std::vector<ReleaseFile>& previous);

// The places of `previous` that `release` no longer holds.
std::vector<std::wstring> RetiredPlaces(const std::vector<ReleaseFile>& release,
                                        const std::vector<ReleaseFile>& previous);

// What an update to `release` moves from an installation holding `installed`
// (empty: an unknown version), each file by the way that moves the fewest of
// the ways counted here: nothing for a file installed as it is, a patch from
// exactly the installed bytes, the compressed whole, or the file itself. The
// block map, which depends on the installed bytes block by block, is left
// out, so this is the most an update moves.
struct UpdateCost {
  std::uint64_t total = 0;
  std::uint64_t byPatch = 0;
  std::uint64_t byCompressed = 0;
  std::uint64_t byWhole = 0;
  std::size_t patched = 0;      // files that come by each way
  std::size_t compressed = 0;
  std::size_t whole = 0;
  std::size_t current = 0;      // files already installed as they are
};
UpdateCost CostOfUpdate(const std::vector<ReleaseFile>& release, const InstalledDigests& installed);

}  // namespace orv::release
