#include "release/diff_patch_maker.h"

#include <string_view>
#include <vector>

#include "base/binary_diff.h"
#include "base/suffix_array.h"

namespace orv::release {
namespace {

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

ZstdEncoder::Outcome MakeDiffPatch(std::span<const std::uint8_t> earlier, std::span<const std::uint8_t> file,
                                   ZstdEncoder& encoder, int workers, std::uint64_t limit,
                                   const std::function<void(std::uint64_t)>& progress, std::string& out,
                                   std::wstring& error) {
  out.clear();
  std::vector<DiffControl> controls;
  {
    const std::vector<std::int32_t> suffixes = SuffixArray(earlier);
    if (progress) progress(earlier.size());
    controls = FindDiffControls(earlier, file, suffixes);
  }  // the suffix array goes before the streams are made
  if (progress) progress(earlier.size() + file.size() / 2);
  const std::string control = EncodeDiffControls(controls);
  const DiffStreams streams = MakeDiffStreams(earlier, file, controls);
  const std::string_view diff = std::string_view(streams.bytes).substr(0, streams.diffBytes);
  const std::string_view extra = std::string_view(streams.bytes).substr(streams.diffBytes);

  DiffHeader header{earlier.size(), file.size(), 0, 0, 0};
  std::string packed[3];
  const std::pair<std::string_view, std::span<const std::uint8_t>> jobs[3] = {
      {control, {}}, {diff, {}}, {extra, earlier}};
  std::uint64_t total = kDiffHeaderSize;
  for (int i = 0; i < 3; ++i) {
    if (total > limit) return ZstdEncoder::Outcome::kTooLarge;
    const ZstdEncoder::Outcome outcome =
        encoder.Compress(Bytes(jobs[i].first), jobs[i].second, workers, limit - total, {}, packed[i], error);
    if (outcome != ZstdEncoder::Outcome::kDone) return outcome;
    total += packed[i].size();
  }
  header.controlBytes = packed[0].size();
  header.diffBytes = packed[1].size();
  header.extraBytes = packed[2].size();
  out.reserve(total);
  out = WriteDiffHeader(header);
  for (const std::string& stream : packed) out += stream;
  if (progress) progress(earlier.size() + file.size());
  return ZstdEncoder::Outcome::kDone;
}

}  // namespace orv::release
