#include "job/ways/patch_way.h"

#include "job/ways/signed_form.h"

namespace orv::job {

PatchWay::PatchWay(const DownloadRecord& record, const SignedPatch& patch,
                   std::shared_ptr<const win::MappedFile> reference)
    : formRecord_(FormRecord(record, patch.form, L".patch")), reference_(std::move(reference)) {}

WayResult PatchWay::Fetch(const WayContext& context, std::optional<std::uint64_t>) {
  WayResult form = FetchSignedForm(context, formRecord_);
  if (form.kind != WayResult::Kind::kFetched) return form;
  WayResult result = DecodeForm(context, std::move(form), reference_->Bytes());
  if (result.kind == WayResult::Kind::kFetched) {
    result.note = L"rebuilt from the installed file and " + std::to_wstring(*formRecord_.size) + L" bytes fetched";
  }
  return result;
}

}  // namespace orv::job
