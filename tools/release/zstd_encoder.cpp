#include "release/zstd_encoder.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "win/zstd_decoder.h"

namespace orv::release {
namespace {

// Input goes in pieces of this size, so that progress can be told.
constexpr std::size_t kPiece = 4 << 20;

std::wstring ZstdError(const wchar_t* what, std::size_t code) {
  const std::string name = ZSTD_getErrorName(code);  // ASCII
  return std::wstring(what) + L": " + std::wstring(name.begin(), name.end());
}

}  // namespace

std::optional<int> PatchWindowLog(std::uint64_t referenceSize, std::uint64_t fileSize) {
  const std::uint64_t span = referenceSize + fileSize;
  const int log = span <= 1 ? 0 : static_cast<int>(std::bit_width(span - 1));
  if (log > win::kZstdPatchWindowLogMax) return std::nullopt;
  return std::max(log, kZstdLongWindowLog);
}

void ZstdEncoder::Free::operator()(ZSTD_CCtx_s* context) const { ZSTD_freeCCtx(context); }

ZstdEncoder::ZstdEncoder() = default;
ZstdEncoder::~ZstdEncoder() = default;

ZstdEncoder::Outcome ZstdEncoder::Compress(std::span<const std::uint8_t> input, std::span<const std::uint8_t> reference,
                                           int workers, std::uint64_t limit,
                                           const std::function<void(std::uint64_t)>& progress, std::string& out,
                                           std::wstring& error) {
  out.clear();
  if (!context_) context_.reset(ZSTD_createCCtx());
  if (!context_) {
    error = L"the zstd encoder could not be made (no memory)";
    return Outcome::kFailed;
  }
  ZSTD_CCtx* const context = context_.get();
  ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
  int windowLog = kZstdLongWindowLog;
  if (!reference.empty()) {
    const std::optional<int> needed = PatchWindowLog(reference.size(), input.size());
    if (!needed) {
      error = L"reference and file are too large for a patch's window";
      return Outcome::kFailed;
    }
    windowLog = *needed;
  }
  // zstd narrows the window to what input and reference span, as the
  // updater's decoder expects.
  const std::pair<ZSTD_cParameter, int> parameters[] = {
      {ZSTD_c_compressionLevel, kZstdLevel},
      {ZSTD_c_windowLog, windowLog},
      {ZSTD_c_enableLongDistanceMatching, 1},
      {ZSTD_c_checksumFlag, 1},
      {ZSTD_c_contentSizeFlag, 1},
  };
  for (const auto& [parameter, value] : parameters) {
    const std::size_t status = ZSTD_CCtx_setParameter(context, parameter, value);
    if (ZSTD_isError(status)) {
      error = ZstdError(L"zstd refused a parameter", status);
      return Outcome::kFailed;
    }
  }
  // A zstd built without threads refuses workers; it then works alone.
  if (workers > 0) ZSTD_CCtx_setParameter(context, ZSTD_c_nbWorkers, workers);
  std::size_t status = ZSTD_CCtx_setPledgedSrcSize(context, input.size());
  if (!ZSTD_isError(status) && !reference.empty()) {
    status = ZSTD_CCtx_refPrefix(context, reference.data(), reference.size());
  }
  if (ZSTD_isError(status)) {
    error = ZstdError(L"zstd refused the input", status);
    return Outcome::kFailed;
  }

  std::vector<char> buffer(ZSTD_CStreamOutSize());
  std::size_t at = 0;
  for (;;) {
    const std::size_t piece = std::min(kPiece, input.size() - at);
    const bool last = at + piece == input.size();
    ZSTD_inBuffer in{input.data() + at, piece, 0};
    std::size_t remaining = 0;
    do {
      ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
      remaining = ZSTD_compressStream2(context, &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
      if (ZSTD_isError(remaining)) {
        error = ZstdError(L"zstd failed", remaining);
        return Outcome::kFailed;
      }
      if (out.size() + o.pos > limit) {
        out.clear();
        return Outcome::kTooLarge;
      }
      out.append(buffer.data(), o.pos);
    } while (last ? remaining != 0 : in.pos < in.size);
    at += piece;
    if (progress) progress(at);
    if (last) break;
  }
  return Outcome::kDone;
}

}  // namespace orv::release
