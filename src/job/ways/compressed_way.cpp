#include "job/ways/compressed_way.h"

#include "job/ways/signed_form.h"

namespace orv::job {

CompressedWay::CompressedWay(const DownloadRecord& record) : formRecord_(FormRecord(record, *record.compressed, L".zst")) {}

WayResult CompressedWay::Fetch(const WayContext& context, std::optional<std::uint64_t>) {
  WayResult form = FetchSignedForm(context, formRecord_);
  if (form.kind != WayResult::Kind::kFetched) return form;
  WayResult result = DecodeForm(context, std::move(form), {});
  if (result.kind == WayResult::Kind::kFetched) {
    result.note = L"decoded from " + std::to_wstring(*formRecord_.size) + L" bytes fetched";
  }
  return result;
}

}  // namespace orv::job
