#include "base/block_matcher.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/rolling_checksum.h"

namespace orv {
namespace {

constexpr std::uint64_t kNotFound = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kStopCheckBytes = 1 << 20;

// The full-length blocks grouped by content: blocks with the same weak
// checksum and strong digest are one group, found together. Lookup by weak
// checksum goes through a bit filter first, since most windows of the
// installed copy match nothing.
class BlockIndex {
 public:
  explicit BlockIndex(const BlockMap& map, std::size_t fullBlocks) : map_(map), filter_(kFilterBits / 64) {
    order_.resize(fullBlocks);
    for (std::size_t i = 0; i < fullBlocks; ++i) order_[i] = static_cast<std::uint32_t>(i);
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t x, std::uint32_t y) {
      const BlockEntry& a = map.blocks[x];
      const BlockEntry& b = map.blocks[y];
      if (a.weak != b.weak) return a.weak < b.weak;
      if (a.strong != b.strong) return a.strong < b.strong;
      return x < y;
    });
    for (std::size_t i = 0; i < order_.size(); ++i) {
      const BlockEntry& entry = map.blocks[order_[i]];
      if (i == 0 || !(map.blocks[order_[i - 1]] == entry)) {
        if (i == 0 || map.blocks[order_[i - 1]].weak != entry.weak) {
          firstGroup_.emplace(entry.weak, static_cast<std::uint32_t>(groups_.size()));
          filter_[FilterBit(entry.weak) / 64] |= std::uint64_t{1} << (FilterBit(entry.weak) % 64);
        }
        groups_.push_back({static_cast<std::uint32_t>(i), 0, false});
      }
      groups_.back().end = static_cast<std::uint32_t>(i + 1);
    }
  }

  std::size_t GroupCount() const { return groups_.size(); }

  // The group `window` (of a full block's length, weak checksum `weak`)
  // belongs to, or -1.
  std::ptrdiff_t Find(std::uint32_t weak, std::string_view window) const {
    const std::uint32_t bit = FilterBit(weak);
    if ((filter_[bit / 64] & (std::uint64_t{1} << (bit % 64))) == 0) return -1;
    const auto first = firstGroup_.find(weak);
    if (first == firstGroup_.end()) return -1;
    const BlockDigest strong = BlockStrongDigest(window);
    for (std::size_t g = first->second; g < groups_.size(); ++g) {
      const BlockEntry& entry = map_.blocks[order_[groups_[g].begin]];
      if (entry.weak != weak) break;
      if (entry.strong == strong) return static_cast<std::ptrdiff_t>(g);
    }
    return -1;
  }

  // Takes `sourceOffset` for every block of group `g` the first time it is
  // found; the number of groups newly found (0 or 1).
  std::size_t Take(std::size_t g, std::uint64_t sourceOffset, std::vector<std::uint64_t>& sourceOf) {
    Group& group = groups_[g];
    if (group.found) return 0;
    group.found = true;
    for (std::uint32_t i = group.begin; i < group.end; ++i) sourceOf[order_[i]] = sourceOffset;
    return 1;
  }

 private:
  static constexpr std::uint32_t kFilterBits = 1u << 20;
  static std::uint32_t FilterBit(std::uint32_t weak) { return (weak * 0x9E3779B1u) >> 12; }

  struct Group {
    std::uint32_t begin;  // into order_
    std::uint32_t end;
    bool found;
  };
  const BlockMap& map_;
  std::vector<std::uint32_t> order_;  // full blocks by (weak, strong, index)
  std::vector<Group> groups_;
  std::unordered_map<std::uint32_t, std::uint32_t> firstGroup_;  // by weak checksum
  std::vector<std::uint64_t> filter_;
};

// The installed copy seen through a window that slides forward: bytes from
// the current offset on are kept in memory as far as a block and one byte.
class SlidingReader {
 public:
  SlidingReader(ByteSource& source, std::size_t reach)
      : source_(source), reach_(reach), buffer_(std::max<std::size_t>(2 * reach, 1 << 20), '\0') {}

  // Makes sure bytes [offset, offset + reach) are held, or as many as the
  // file has; false when reading fails. `offset` never goes back.
  bool Hold(std::uint64_t offset) {
    if (end_ - offset >= reach_ || ended_) return true;
    // Keep from `offset` on; the rest of the buffer is filled.
    const std::size_t keep = static_cast<std::size_t>(end_ - offset);
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(offset - start_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(end_ - start_), buffer_.begin());
    start_ = offset;
    std::size_t filled = keep;
    while (filled < buffer_.size()) {
      const std::optional<std::size_t> got = source_.Read(buffer_.data() + filled, buffer_.size() - filled);
      if (!got) return false;
      if (*got == 0) {
        ended_ = true;
        break;
      }
      filled += *got;
    }
    end_ = start_ + filled;
    return true;
  }
  // The bytes held from `offset` on (after Hold(offset)).
  std::uint64_t HeldFrom(std::uint64_t offset) const { return end_ - offset; }
  std::string_view Bytes(std::uint64_t offset, std::size_t length) const {
    return std::string_view(buffer_.data() + (offset - start_), length);
  }
  unsigned char At(std::uint64_t offset) const { return static_cast<unsigned char>(buffer_[offset - start_]); }

 private:
  ByteSource& source_;
  std::size_t reach_;
  std::string buffer_;
  std::uint64_t start_ = 0;  // the file offset of buffer_[0]
  std::uint64_t end_ = 0;    // one past the last byte held
  bool ended_ = false;
};

void Append(DeltaPlan& plan, DeltaPiece piece) {
  if (!plan.pieces.empty()) {
    DeltaPiece& last = plan.pieces.back();
    const bool follows = last.kind == piece.kind &&
                         (piece.kind == DeltaPiece::Kind::kFetch || last.sourceOffset + last.length == piece.sourceOffset);
    if (follows) {
      last.length += piece.length;
      return;
    }
  }
  plan.pieces.push_back(piece);
}

DeltaPlan PlanFrom(const BlockMap& map, const std::vector<std::uint64_t>& sourceOf) {
  DeltaPlan plan;
  for (std::size_t i = 0; i < map.blocks.size(); ++i) {
    const std::uint64_t length = map.BlockLength(i);
    if (sourceOf[i] == kNotFound) {
      Append(plan, {DeltaPiece::Kind::kFetch, map.BlockOffset(i), length, 0});
      plan.fetchedBytes += length;
    } else {
      Append(plan, {DeltaPiece::Kind::kCopy, map.BlockOffset(i), length, sourceOf[i]});
      plan.copiedBytes += length;
    }
  }
  return plan;
}

}  // namespace

DeltaPlanning PlanDelta(const BlockMap& map, ByteSource& installed, const std::function<bool()>& stop) {
  DeltaPlanning planning;
  const std::size_t blockSize = map.blockSize;
  const std::size_t tailLength = static_cast<std::size_t>(map.fileSize % blockSize);
  const std::size_t fullBlocks = map.blocks.size() - (tailLength != 0 ? 1 : 0);
  std::vector<std::uint64_t> sourceOf(map.blocks.size(), kNotFound);
  BlockIndex index(map, fullBlocks);
  std::size_t groupsLeft = index.GroupCount();
  const BlockEntry* tail = tailLength != 0 ? &map.blocks.back() : nullptr;

  SlidingReader reader(installed, blockSize + 1);
  RollingChecksum full;
  RollingChecksum last;
  bool fullOn = false;
  bool lastOn = false;
  // Both windows start over at `offset` (the start, and after a hit).
  const auto restart = [&](std::uint64_t offset) {
    fullOn = groupsLeft != 0 && reader.HeldFrom(offset) >= blockSize;
    if (fullOn) full.Reset(reader.Bytes(offset, blockSize));
    lastOn = tail != nullptr && reader.HeldFrom(offset) >= tailLength;
    if (lastOn) last.Reset(reader.Bytes(offset, tailLength));
  };

  std::uint64_t offset = 0;
  std::uint64_t nextStopCheck = kStopCheckBytes;
  if (!reader.Hold(offset)) return planning;
  restart(offset);
  while (fullOn || lastOn) {
    if (offset >= nextStopCheck) {
      if (stop && stop()) {
        planning.outcome = DeltaPlanning::Outcome::kStopped;
        return planning;
      }
      nextStopCheck = offset + kStopCheckBytes;
    }
    if (lastOn && last.Value() == tail->weak && BlockStrongDigest(reader.Bytes(offset, tailLength)) == tail->strong) {
      sourceOf.back() = offset;
      tail = nullptr;
      lastOn = false;
    }
    if (fullOn) {
      if (const std::ptrdiff_t group = index.Find(full.Value(), reader.Bytes(offset, blockSize)); group >= 0) {
        groupsLeft -= index.Take(static_cast<std::size_t>(group), offset, sourceOf);
        offset += blockSize;
        if (!reader.Hold(offset)) return planning;
        restart(offset);
        continue;
      }
    }
    if (!reader.Hold(offset)) return planning;
    const std::uint64_t held = reader.HeldFrom(offset);
    const unsigned char leaving = reader.At(offset);
    fullOn = fullOn && held > blockSize;
    if (fullOn) full.Roll(leaving, reader.At(offset + blockSize));
    lastOn = lastOn && held > tailLength;
    if (lastOn) last.Roll(leaving, reader.At(offset + tailLength));
    ++offset;
  }
  planning.plan = PlanFrom(map, sourceOf);
  planning.outcome = DeltaPlanning::Outcome::kPlanned;
  return planning;
}

}  // namespace orv
