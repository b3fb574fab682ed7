#include "release/diff_patch_maker.h"

#include <exception>
#include <iterator>
#include <string_view>
#include <thread>
#include <vector>

#include "base/binary_diff.h"
#include "base/suffix_array.h"

namespace orv::release {
namespace {

// Close matches pay on small changes to executables of a few megabytes; on
// larger files their search and second packing took a 100 MB pair past three
// times the zstd patch's time, without being the smaller there.
constexpr std::uint64_t kCloseSearchMaxBytes = 64ull << 20;

std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

bool CanDiff(std::uint64_t earlierSize, std::uint64_t fileSize) {
  return earlierSize > 0 && fileSize > 0 && earlierSize <= kSuffixArrayMaxBytes &&
         PatchWindowLog(earlierSize, fileSize).has_value();
}

std::uint64_t DiffMemoryEstimate(std::uint64_t earlierSize, std::uint64_t fileSize) {
  // Both files, the suffix array with its sorting's buckets at most, then the
  // streams and zstd's tables for the extra bytes' window.
  constexpr std::uint64_t kWindow = 1ull << kZstdLongWindowLog;
  return earlierSize + fileSize + earlierSize * 6 + std::min(earlierSize + fileSize, kWindow * 2) * 3 + (16 << 20);
}

namespace {

// The patch of `controls` into `out`; kTooLarge past `limit`.
ZstdEncoder::Outcome Pack(std::span<const std::uint8_t> earlier, std::span<const std::uint8_t> file,
                          std::span<const DiffControl> controls, ZstdEncoder& encoder, int workers,
                          std::uint64_t limit, std::string& out, std::wstring& error) {
  const std::string control = EncodeDiffControls(controls);
  const DiffStreams streams = MakeDiffStreams(earlier, file, controls);
  const std::string_view diff = std::string_view(streams.bytes).substr(0, streams.diffBytes);
  const std::string_view extra = std::string_view(streams.bytes).substr(streams.diffBytes);
  std::string packed[4];
  const std::pair<std::string_view, std::span<const std::uint8_t>> jobs[4] = {
      {control, {}}, {streams.zeroRuns, {}}, {diff, {}}, {extra, earlier}};
  std::uint64_t total = kDiffHeaderSize;
  for (int i = 0; i < 4; ++i) {
    if (total > limit) return ZstdEncoder::Outcome::kTooLarge;
    const ZstdEncoder::Outcome outcome =
        encoder.Compress(Bytes(jobs[i].first), jobs[i].second, workers, limit - total, {}, packed[i], error);
    if (outcome != ZstdEncoder::Outcome::kDone) return outcome;
    total += packed[i].size();
  }
  // The header first: assigning it after a reserve would drop the reserved room.
  out = WriteDiffHeader(
      {earlier.size(), file.size(), packed[0].size(), packed[1].size(), packed[2].size(), packed[3].size()});
  out.reserve(total);
  for (const std::string& stream : packed) out += stream;
  return ZstdEncoder::Outcome::kDone;
}

}  // namespace

ZstdEncoder::Outcome MakeDiffPatch(std::span<const std::uint8_t> earlier, std::span<const std::uint8_t> file,
                                   ZstdEncoder& encoder, int workers, std::uint64_t limit,
                                   const std::function<void(std::uint64_t)>& progress, std::string& out,
                                   std::wstring& error) {
  out.clear();
  // Matches of every kind from one suffix array, side by side; the array
  // goes before any streams are made.
  struct Search {
    std::int64_t equalPerUnequal;
    std::uint64_t switchGain;
    std::vector<DiffControl> controls;
  };
  Search searches[] = {{kStrictMatches, kSwitchGain, {}}, {kLaxMatches, kSwitchGain, {}},
                       {kCloseMatches, kCloseSwitchGain, {}}};
  const std::size_t kinds = file.size() <= kCloseSearchMaxBytes ? std::size(searches) : std::size(searches) - 1;
  {
    const std::vector<std::int32_t> suffixes = SuffixArray(earlier);
    if (progress) progress(earlier.size());
    std::exception_ptr failures[std::size(searches)];
    {
      std::vector<std::jthread> threads;
      for (std::size_t i = 1; i < kinds; ++i) {
        threads.emplace_back([&, i] {
          try {
            searches[i].controls =
                FindDiffControls(earlier, file, suffixes, searches[i].equalPerUnequal, searches[i].switchGain);
          } catch (...) {
            failures[i] = std::current_exception();
          }
        });
      }
      searches[0].controls =
          FindDiffControls(earlier, file, suffixes, searches[0].equalPerUnequal, searches[0].switchGain);
    }
    for (const std::exception_ptr& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
  }
  if (progress) progress(earlier.size() + file.size() / 2);
  // The smallest patch; each after the first need only beat the best so far.
  ZstdEncoder::Outcome best = ZstdEncoder::Outcome::kTooLarge;
  std::string other;
  for (std::size_t i = 0; i < kinds; ++i) {
    const Search& search = searches[i];
    const std::uint64_t otherLimit = best == ZstdEncoder::Outcome::kDone ? out.size() - 1 : limit;
    const ZstdEncoder::Outcome outcome = Pack(earlier, file, search.controls, encoder, workers, otherLimit, other, error);
    if (outcome == ZstdEncoder::Outcome::kFailed) return outcome;
    if (outcome == ZstdEncoder::Outcome::kDone) {
      out = std::move(other);
      best = outcome;
    }
  }
  if (progress) progress(earlier.size() + file.size());
  return best;
}

}  // namespace orv::release
