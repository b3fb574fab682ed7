#include "job/ways/diff_into_held.h"

#include <algorithm>
#include <span>

#include "base/diff_patch.h"
#include "win/file_reader.h"
#include "win/held_file.h"
#include "win/zstd_reader.h"

namespace orv::job {
namespace {

using Kind = ZstdDecoding::Kind;

ZstdDecoding Refused(std::wstring reason) { return {Kind::kRefused, std::move(reason)}; }

// One stream's stored bytes within the patch.
class StoredStream : public ByteSource {
 public:
  StoredStream(win::FileReader& file, std::uint64_t offset, std::uint64_t length)
      : file_(file), next_(offset), end_(offset + length) {}
  std::optional<std::size_t> Read(char* buffer, std::size_t size) override {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_ - next_));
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

}  // namespace

ZstdDecoding ApplyDiffInto(win::FileReader& patch, std::uint64_t patchSize, std::string_view installed,
                           std::uint64_t signedSize, const std::wstring& signedSha256, win::HeldFile& target,
                           const std::function<bool()>& stop) {
  try {
    // The longer of the two forms' headers, or what there is of it.
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(patchSize, kDiffHeaderSize)), '\0');
    if (patchSize < kDiffHeaderSizeV1 || !patch.ReadAt(0, head.data(), head.size())) {
      return Refused(L"it is not a diff of this updater's kind");
    }
    std::wstring error;
    const std::optional<DiffHeader> header = ReadDiffHeader(head, patchSize, installed.size(), signedSize, error);
    if (!header) return Refused(error);

    const std::span<const std::uint8_t> old(reinterpret_cast<const std::uint8_t*>(installed.data()), installed.size());
    StoredStream controlBytes(patch, header->ControlAt(), header->controlBytes);
    StoredStream zeroRunBytes(patch, header->ZeroRunsAt(), header->zeroRunBytes);
    StoredStream diffBytes(patch, header->DiffAt(), header->diffBytes);
    StoredStream extraBytes(patch, header->ExtraAt(), header->extraBytes);
    // A control is three numbers of at most ten bytes each, and every control
    // but the first writes a byte at least; a zero run's pair, two numbers
    // that stand for a byte at least.
    win::ZstdReader control(controlBytes, (signedSize + 1) * 30);
    win::ZstdReader zeroRuns(zeroRunBytes, signedSize * 20);
    win::ZstdReader diff(diffBytes, signedSize);
    win::ZstdReader extra(extraBytes, signedSize, old);
    if (!target.Open(static_cast<std::int64_t>(signedSize), error)) return Refused(error);
    HeldSink sink(target);
    const DiffApplication applied =
        ApplyDiff(control, header->firstForm ? nullptr : &zeroRuns, diff, extra, old, signedSize, sink, stop);
    if (applied.outcome == DiffApplication::Outcome::kStopped) return {Kind::kStopped, {}};
    if (applied.outcome != DiffApplication::Outcome::kApplied) {
      // The decoder's reason where a stream failed.
      for (const win::ZstdReader* stream : {&control, &zeroRuns, &diff, &extra}) {
        if (!stream->Error().empty()) return Refused(applied.problem + L" (" + stream->Error() + L")");
      }
      return Refused(applied.problem);
    }
    if (!target.Commit(error)) return Refused(error);
    const std::optional<std::string>& digest = target.Sha256Hex();
    if (target.Size() != signedSize || !digest || std::wstring(digest->begin(), digest->end()) != signedSha256) {
      return Refused(L"the rebuilt file differs from the signed SHA-256");
    }
    return {Kind::kDecoded, {}};
  } catch (...) {
    return Refused(L"the diff could not be applied");
  }
}

}  // namespace orv::job
