#include "job/ways/signed_form.h"

#include "job/ways/file_transfer.h"
#include "job/ways/plain_way.h"
#include "job/ways/zstd_into_held.h"
#include "win/file_reader.h"

namespace orv::job {
namespace {

void LetGoOf(WayResult& form) {
  FetchedFile fetched{std::move(form.held), std::move(form.kept)};
  LetGo(fetched);
}

}  // namespace

DownloadRecord FormRecord(const DownloadRecord& record, const SignedForm& form, std::wstring_view suffix) {
  DownloadRecord formRecord{record.fileName + std::wstring(suffix), record.dir, record.version, form.url, form.size,
                            form.sha256};
  return formRecord;
}

WayResult FetchSignedForm(const WayContext& context, const DownloadRecord& formRecord) {
  PlainWay plain(formRecord, true);
  WayResult form = plain.Fetch(context, std::nullopt);
  if (form.kind != WayResult::Kind::kFetched) return form;
  const std::optional<std::string>& digest = form.held->Sha256Hex();
  if (form.held->Size() != formRecord.size || !digest ||
      std::wstring(digest->begin(), digest->end()) != formRecord.sha256) {
    LetGoOf(form);
    return WayResult::FallBack(L"its bytes differ from the signed size and SHA-256");
  }
  return form;
}

WayResult DecodeForm(const WayContext& context, WayResult form, std::string_view reference) {
  WayResult result;
  try {
    win::FileReader source;
    std::wstring error;
    auto target = std::make_shared<win::HeldFile>(std::wstring());
    // Read through the handle under which its size and SHA-256 matched: its
    // path may name other bytes by now.
    if (!form.held->ReadBack(source, error) || !target->CreateUnique(context.stagingPrefix, error)) {
      LetGoOf(form);
      return WayResult::FallBack(error);
    }
    const ZstdDecoding decoding = DecodeZstdInto(source, reference, *context.record.size, context.record.sha256,
                                                 *target, context.events.stop);
    if (decoding.kind == ZstdDecoding::Kind::kDecoded) {
      result.kind = WayResult::Kind::kFetched;
      result.held = std::move(target);
    } else {
      target->Discard();
      result = decoding.kind == ZstdDecoding::Kind::kStopped ? WayResult::Stopped()
                                                             : WayResult::FallBack(decoding.reason);
    }
  } catch (...) {
    result = WayResult::FallBack(L"decoding failed unexpectedly");
  }
  LetGoOf(form);
  return result;
}

}  // namespace orv::job
