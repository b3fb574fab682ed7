#include "job/diff_way.h"

#include <span>

#include "base/diff_patch.h"
#include "job/file_transfer.h"
#include "job/signed_form.h"
#include "win/file_reader.h"
#include "win/zstd_reader.h"

namespace orv::job {
namespace {

// One stream's stored bytes within the patch.
class StoredStream : public ByteSource {
 public:
  StoredStream(win::FileReader& file, std::uint64_t offset, std::uint64_t length)
      : file_(file), next_(offset), end_(offset + length) {}
  std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - next_));
    if (count > 0 && !file_.ReadAt(next_, buffer, count)) return std::nullopt;
    next_ += count;
    return count;
  }

 private:
  win::FileReader& file_;
  std::uint64_t next_;
  std::uint64_t end_;
};

class HeldSink : public ByteSink {
 public:
  explicit HeldSink(win::HeldFile& file) : file_(file) {}
  bool Write(const char* data, std::size_t size, std::wstring& error) override { return file_.Write(data, size, error); }

 private:
  win::HeldFile& file_;
};

// The decoder's reason where a stream failed, else the patcher's.
std::wstring Reason(const DiffApplication& applied, const win::ZstdReader* const (&streams)[3]) {
  for (const win::ZstdReader* stream : streams) {
    if (!stream->Error().empty()) return applied.problem + L" (" + stream->Error() + L")";
  }
  return applied.problem;
}

WayResult Apply(const WayContext& context, const win::HeldFile& patch, std::string_view installed,
                win::HeldFile& target) {
  const std::uint64_t newSize = *context.record.size;
  win::FileReader file;
  std::wstring error;
  if (!file.Open(patch.Path(), error)) return WayResult::FallBack(error);
  std::string head(kDiffHeaderSize, '\0');
  if (patch.Size() < kDiffHeaderSize || !file.ReadAt(0, head.data(), head.size())) {
    return WayResult::FallBack(L"it is not a diff of this updater's kind");
  }
  const std::optional<DiffHeader> header = ReadDiffHeader(head, patch.Size(), installed.size(), newSize, error);
  if (!header) return WayResult::FallBack(error);

  const std::span<const std::uint8_t> old(reinterpret_cast<const std::uint8_t*>(installed.data()), installed.size());
  StoredStream controlBytes(file, kDiffHeaderSize, header->controlBytes);
  StoredStream diffBytes(file, kDiffHeaderSize + header->controlBytes, header->diffBytes);
  StoredStream extraBytes(file, kDiffHeaderSize + header->controlBytes + header->diffBytes, header->extraBytes);
  // A control is three numbers of at most ten bytes each, and every control
  // but the first writes a byte at least.
  win::ZstdReader control(controlBytes, (newSize + 1) * 30);
  win::ZstdReader diff(diffBytes, newSize);
  win::ZstdReader extra(extraBytes, newSize, old);
  if (!target.Open(static_cast<std::int64_t>(newSize), error)) return WayResult::FallBack(error);
  HeldSink sink(target);
  const DiffApplication applied = ApplyDiff(control, diff, extra, old, newSize, sink, context.events.stop);
  if (applied.outcome == DiffApplication::Outcome::kStopped) return WayResult::Stopped();
  if (applied.outcome != DiffApplication::Outcome::kApplied) {
    const win::ZstdReader* const streams[3] = {&control, &diff, &extra};
    return WayResult::FallBack(Reason(applied, streams));
  }
  if (!target.Commit(error)) return WayResult::FallBack(error);
  const std::optional<std::string>& digest = target.Sha256Hex();
  if (target.Size() != newSize || !digest || std::wstring(digest->begin(), digest->end()) != context.record.sha256) {
    return WayResult::FallBack(L"the rebuilt file differs from the signed SHA-256");
  }
  WayResult result;
  result.kind = WayResult::Kind::kFetched;
  return result;
}

}  // namespace

DiffWay::DiffWay(const DownloadRecord& record, const SignedPatch& diff,
                 std::shared_ptr<const win::MappedFile> reference)
    : formRecord_(FormRecord(record, diff.form, L".diff")), reference_(std::move(reference)) {}

WayResult DiffWay::Fetch(const WayContext& context, std::optional<std::uint64_t>) {
  WayResult form = FetchSignedForm(context, formRecord_);
  if (form.kind != WayResult::Kind::kFetched) return form;
  WayResult result;
  auto target = std::make_shared<win::HeldFile>(std::wstring());
  try {
    std::wstring error;
    if (!target->CreateUnique(context.stagingPrefix, error)) {
      result = WayResult::FallBack(error);
    } else {
      result = Apply(context, *form.held, reference_->Bytes(), *target);
    }
  } catch (...) {
    result = WayResult::FallBack(L"the diff could not be applied");
  }
  if (result.kind == WayResult::Kind::kFetched) {
    result.held = std::move(target);
    result.note = L"rebuilt from the installed file and " + std::to_wstring(*formRecord_.size) + L" bytes fetched";
  } else {
    target->Discard();
  }
  FetchedFile fetched{std::move(form.held), std::move(form.kept)};
  LetGo(fetched);
  return result;
}

}  // namespace orv::job
