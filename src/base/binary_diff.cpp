#include "base/binary_diff.h"

#include <algorithm>
#include <cstring>

namespace orv {
namespace {

using Bytes = std::span<const std::uint8_t>;



std::size_t CommonPrefix(const std::uint8_t* a, std::size_t aSize, const std::uint8_t* b, std::size_t bSize,
                         std::size_t from) {
  const std::size_t most = std::min(aSize, bSize);
  std::size_t n = from;
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

struct ExactMatch {
  std::uint64_t oldAt = 0;
  std::uint64_t length = 0;
};

// The longest prefix of `needle` found in the old file, by binary search of
// its suffix array; what both bounds share with the needle is not compared
// again.
ExactMatch Longest(Bytes oldFile, std::span<const std::int32_t> suffixes, Bytes needle) {
  if (suffixes.empty() || needle.empty()) return {};
  std::size_t lo = 0, hi = suffixes.size() - 1;
  const auto prefixAt = [&](std::size_t index, std::size_t from) {
    const auto at = static_cast<std::size_t>(suffixes[index]);
    return CommonPrefix(oldFile.data() + at, oldFile.size() - at, needle.data(), needle.size(), from);
  };
  std::size_t loShared = prefixAt(lo, 0), hiShared = prefixAt(hi, 0);
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::size_t shared = prefixAt(mid, std::min(loShared, hiShared));
    const auto at = static_cast<std::size_t>(suffixes[mid]);
    // The suffix sorts before the needle when it ends within it or its
    // first differing byte is the smaller.
    const bool before = shared < needle.size() && (at + shared == oldFile.size() || oldFile[at + shared] < needle[shared]);
    if (shared == needle.size()) return {at, shared};
    if (before) {
      lo = mid;
      loShared = shared;
    } else {
      hi = mid;
      hiShared = shared;
    }
  }
  return loShared >= hiShared ? ExactMatch{static_cast<std::uint64_t>(suffixes[lo]), loShared}
                              : ExactMatch{static_cast<std::uint64_t>(suffixes[hi]), hiShared};
}

// An approximate match: new bytes from newAt on, against old bytes at
// newAt + offset.
struct Region {
  std::uint64_t newAt = 0;
  std::uint64_t length = 0;
  std::int64_t offset = 0;
  std::uint64_t OldAt() const { return newAt + offset; }
};

bool SameAt(Bytes oldFile, Bytes newFile, std::uint64_t newAt, std::int64_t offset) {
  const std::int64_t oldAt = static_cast<std::int64_t>(newAt) + offset;
  return oldAt >= 0 && static_cast<std::uint64_t>(oldAt) < oldFile.size() && oldFile[oldAt] == newFile[newAt];
}

// How far past `region` it may go towards `limit` while its bytes stay
// mostly equal: the length with the best score, each equal byte counting 1
// and each unequal one `unequal`.
std::uint64_t ForwardExtent(Bytes oldFile, Bytes newFile, const Region& region, std::uint64_t limit,
                            std::int64_t unequal) {
  const std::uint64_t start = region.newAt + region.length;
  const std::uint64_t oldRoom = oldFile.size() - std::min<std::uint64_t>(oldFile.size(), region.OldAt() + region.length);
  const std::uint64_t most = std::min(limit - start, oldRoom);
  std::int64_t score = 0, best = 0;
  std::uint64_t extent = 0;
  for (std::uint64_t i = 0; i < most; ++i) {
    score += oldFile[region.OldAt() + region.length + i] == newFile[start + i] ? 1 : -unequal;
    if (score > best) {
      best = score;
      extent = i + 1;
    }
  }
  return extent;
}

// The same backwards from the start of a match at (newAt, oldAt), down to `floor`.
std::uint64_t BackwardExtent(Bytes oldFile, Bytes newFile, std::uint64_t newAt, std::uint64_t oldAt,
                             std::uint64_t floor, std::int64_t unequal) {
  const std::uint64_t most = std::min(newAt - floor, oldAt);
  std::int64_t score = 0, best = 0;
  std::uint64_t extent = 0;
  for (std::uint64_t i = 1; i <= most; ++i) {
    score += oldFile[oldAt - i] == newFile[newAt - i] ? 1 : -unequal;
    if (score > best) {
      best = score;
      extent = i;
    }
  }
  return extent;
}

}  // namespace

std::vector<DiffControl> FindDiffControls(Bytes oldFile, Bytes newFile, std::span<const std::int32_t> suffixes,
                                          std::int64_t equalPerUnequal, std::uint64_t switchGain,
                                          const std::function<bool()>& stop) {
  std::vector<Region> regions;
  Region current;  // starts empty at the first bytes of both
  std::uint64_t scan = 0;
  std::uint64_t asked = 0;
  while (scan < newFile.size()) {
    if (stop && scan - asked >= (1u << 20)) {
      asked = scan;
      if (stop()) return {};
    }
    const ExactMatch match = Longest(oldFile, suffixes, newFile.subspan(scan));
    const std::int64_t offset = static_cast<std::int64_t>(match.oldAt) - static_cast<std::int64_t>(scan);
    if (match.length == 0) {
      ++scan;
      continue;
    }
    if (offset == current.offset) {
      // The alignment holds: nothing in the match is new.
      scan += match.length;
      continue;
    }
    std::uint64_t aligned = 0;
    for (std::uint64_t i = 0; i < match.length; ++i) aligned += SameAt(oldFile, newFile, scan + i, current.offset);
    if (match.length <= aligned + switchGain) {
      scan += aligned == match.length ? match.length : 1;
      continue;
    }

    // A new alignment: the current one extended to where it stops paying,
    // the new match back to where it starts to, and an overlap split where
    // the two together get the most bytes right.
    const std::uint64_t currentEnd = current.newAt + current.length;
    std::uint64_t forward = ForwardExtent(oldFile, newFile, current, scan, equalPerUnequal);
    std::uint64_t backward = BackwardExtent(oldFile, newFile, scan, match.oldAt, currentEnd, equalPerUnequal);
    if (currentEnd + forward > scan - backward) {
      const std::uint64_t from = scan - backward, to = currentEnd + forward;
      std::int64_t score = 0, best = 0;
      std::uint64_t split = from;
      for (std::uint64_t at = from; at < to; ++at) {
        score += SameAt(oldFile, newFile, at, current.offset) - SameAt(oldFile, newFile, at, offset);
        if (score > best) {
          best = score;
          split = at + 1;
        }
      }
      forward = split - currentEnd;
      backward = scan - split;
    }
    current.length += forward;
    regions.push_back(current);
    current = Region{scan - backward, backward + match.length, offset};
    scan += match.length;
  }
  current.length += ForwardExtent(oldFile, newFile, current, newFile.size(), equalPerUnequal);
  regions.push_back(current);

  std::vector<DiffControl> controls;
  controls.reserve(regions.size());
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Region& region = regions[i];
    const bool last = i + 1 == regions.size();
    const std::uint64_t next = last ? newFile.size() : regions[i + 1].newAt;
    const std::int64_t seek =
        last ? 0 : static_cast<std::int64_t>(regions[i + 1].OldAt()) - static_cast<std::int64_t>(region.OldAt() + region.length);
    const std::uint64_t extra = next - (region.newAt + region.length);
    if (region.length == 0 && extra == 0 && !controls.empty()) {
      controls.back().seek += seek;  // an empty region only moves the old file's place
      continue;
    }
    controls.push_back(DiffControl{region.length, extra, seek});
  }
  return controls;
}

DiffStreams MakeDiffStreams(Bytes oldFile, Bytes newFile, std::span<const DiffControl> controls) {
  DiffStreams streams;
  streams.bytes.reserve(newFile.size());
  // The differences go straight into runs: zeros are only counted.
  std::uint64_t zeros = 0, values = 0;
  const auto endPair = [&] {
    AppendLeb128(streams.zeroRuns, zeros);
    AppendLeb128(streams.zeroRuns, values);
    zeros = values = 0;
  };
  std::uint64_t newAt = 0, oldAt = 0;
  for (const DiffControl& control : controls) {
    int carry = 0;
    for (std::uint64_t i = 0; i < control.diffLength; ++i) {
      const std::uint8_t oldByte = oldFile[oldAt + i], newByte = newFile[newAt + i];
      const auto difference = static_cast<std::uint8_t>(newByte - oldByte - carry);
      carry = DiffCarry(oldByte, newByte);
      if (difference == 0) {
        if (values > 0) endPair();
        ++zeros;
      } else {
        streams.bytes.push_back(static_cast<char>(difference));
        ++values;
      }
    }
    newAt += control.diffLength + control.extraLength;
    oldAt += control.diffLength + control.seek;
  }
  if (zeros > 0 || values > 0) endPair();
  streams.diffBytes = streams.bytes.size();
  newAt = 0;
  for (const DiffControl& control : controls) {
    newAt += control.diffLength;
    streams.bytes.append(reinterpret_cast<const char*>(newFile.data() + newAt), control.extraLength);
    newAt += control.extraLength;
  }
  return streams;
}

}  // namespace orv
