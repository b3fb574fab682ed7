// A byte-wise diff (base/diff_patch.h) from an earlier version whose
// reference is exactly the installed file: fetched and checked as a signed
// file of its own, then applied against the installed bytes, held and mapped
// since they were hashed, into the staged file, which must match the file's
// signed size and SHA-256. The streams are decoded only as the controls need
// them, so memory stays at their windows and fixed buffers whatever the
// file's size.
#pragma once

#include <memory>

#include "job/ways/transfer_way.h"
#include "win/mapped_file.h"

namespace orv::job {

class DiffWay : public TransferWay {
 public:
  // `reference`: the installed file, mapped, whose SHA-256 is the diff's `fromSha256`.
  DiffWay(const DownloadRecord& record, const SignedPatch& diff, std::shared_ptr<const win::MappedFile> reference);
  WayKind Kind() const override { return WayKind::kDiff; }
  std::uint64_t BytesToMove() const override { return formRecord_.size.value_or(0); }
  WayResult Fetch(const WayContext& context, std::optional<std::uint64_t> ceiling) override;

 private:
  DownloadRecord formRecord_;
  std::shared_ptr<const win::MappedFile> reference_;
};

}  // namespace orv::job
