// The whole file as it is: the last way, and the only one for an entry the
// release does not sign. A signed entry's body goes through the resume store,
// which keeps what a broken transfer received for the next one to continue.
#pragma once

#include "job/ways/transfer_way.h"

namespace orv::job {

class PlainWay : public TransferWay {
 public:
  // `verifying`: the resume store is used (for entries with a size and SHA-256).
  explicit PlainWay(const DownloadRecord& record, bool verifying) : record_(record), verifying_(verifying) {}
  WayKind Kind() const override { return WayKind::kPlain; }
  std::uint64_t BytesToMove() const override { return record_.size.value_or(0); }
  WayResult Fetch(const WayContext& context, std::optional<std::uint64_t> ceiling) override;

 private:
  const DownloadRecord& record_;
  bool verifying_;
};

}  // namespace orv::job
