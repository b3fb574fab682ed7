#include "job/ways/diff_way.h"

#include "job/ways/diff_into_held.h"
#include "job/ways/file_transfer.h"
#include "job/ways/signed_form.h"
#include "win/file_reader.h"

namespace orv::job {

DiffWay::DiffWay(const DownloadRecord& record, const SignedPatch& diff,
                 std::shared_ptr<const win::MappedFile> reference)
    : formRecord_(FormRecord(record, diff.form, L".diff")), reference_(std::move(reference)) {}

WayResult DiffWay::Fetch(const WayContext& context, std::optional<std::uint64_t>) {
  WayResult form = FetchSignedForm(context, formRecord_);
  if (form.kind != WayResult::Kind::kFetched) return form;
  WayResult result;
  try {
    auto target = std::make_shared<win::HeldFile>(std::wstring());
    win::FileReader patch;
    std::wstring error;
    if (!patch.Open(form.held->Path(), error) || !target->CreateUnique(context.stagingPrefix, error)) {
      result = WayResult::FallBack(error);
    } else {
      const ZstdDecoding applied = ApplyDiffInto(patch, form.held->Size(), reference_->Bytes(), *context.record.size,
                                                 context.record.sha256, *target, context.events.stop);
      if (applied.kind == ZstdDecoding::Kind::kDecoded) {
        result.kind = WayResult::Kind::kFetched;
        result.held = std::move(target);
        result.note = L"rebuilt from the installed file and " + std::to_wstring(*formRecord_.size) + L" bytes fetched";
      } else {
        target->Discard();
        result = applied.kind == ZstdDecoding::Kind::kStopped ? WayResult::Stopped() : WayResult::FallBack(applied.reason);
      }
    }
  } catch (...) {
    result = WayResult::FallBack(L"the diff could not be applied");
  }
  FetchedFile fetched{std::move(form.held), std::move(form.kept)};
  LetGo(fetched);
  return result;
}

}  // namespace orv::job
