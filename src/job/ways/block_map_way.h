// The block-map plan as a way (FetchByBlocks): the installed copy's blocks
// and byte ranges of the new file, built into a held file of its own in the
// staging folder. Its cost is known only once the map is fetched and the
// installed copy read; a plan that would fetch more than its ceiling leaves
// the file to the next way.
#pragma once

#include "job/ways/transfer_way.h"

namespace orv::job {

class BlockMapWay : public TransferWay {
 public:
  // For a record with a block map, a size and a SHA-256, and an installed copy.
  explicit BlockMapWay(const DownloadRecord& record) : record_(record) {}
  WayKind Kind() const override { return WayKind::kBlockMap; }
  std::uint64_t BytesToMove() const override { return record_.blockMapSize; }
  WayResult Fetch(const WayContext& context, std::optional<std::uint64_t> ceiling) override;

 private:
  const DownloadRecord& record_;
};

}  // namespace orv::job
