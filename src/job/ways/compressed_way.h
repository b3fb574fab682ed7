// The file's compressed whole (zstd): fetched and checked as a signed file of
// its own, only then decoded into the staged file, which must match the
// file's signed size and SHA-256.
#pragma once

#include "job/ways/transfer_way.h"

namespace orv::job {

class CompressedWay : public TransferWay {
 public:
  // For a record with a compressed form, a size and a SHA-256.
  explicit CompressedWay(const DownloadRecord& record);
  WayKind Kind() const override { return WayKind::kCompressed; }
  std::uint64_t BytesToMove() const override { return formRecord_.size.value_or(0); }
  WayResult Fetch(const WayContext& context, std::optional<std::uint64_t> ceiling) override;

 private:
  DownloadRecord formRecord_;
};

}  // namespace orv::job
