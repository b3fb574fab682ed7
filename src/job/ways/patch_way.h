// A patch from an earlier version whose reference is exactly the installed
// file (its signed reference SHA-256 is the installed file's): fetched and
// checked as a signed file of its own, then decoded against the installed
// bytes, held and mapped since they were hashed, into the staged file, which
// must match the file's signed size and SHA-256.
#pragma once

#include <memory>

#include "job/ways/transfer_way.h"
#include "win/mapped_file.h"

namespace orv::job {

class PatchWay : public TransferWay {
 public:
  // `reference`: the installed file, mapped, whose SHA-256 is the patch's `fromSha256`.
  PatchWay(const DownloadRecord& record, const SignedPatch& patch, std::shared_ptr<const win::MappedFile> reference);
  WayKind Kind() const override { return WayKind::kPatch; }
  std::uint64_t BytesToMove() const override { return formRecord_.size.value_or(0); }
  WayResult Fetch(const WayContext& context, std::optional<std::uint64_t> ceiling) override;

 private:
  DownloadRecord formRecord_;
  std::shared_ptr<const win::MappedFile> reference_;
};

}  // namespace orv::job
