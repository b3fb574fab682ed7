/*
 * Compresses input of a size known beforehand into one zstd frame, passing the output on in pieces
 * and stopping at a byte limit. The context is made on the first call and reused after a reset;
 * parameters, pledged size and reference must all be set before the first data goes in. The
 * in-memory overload wraps its buffers as a source and a sink and takes the same path. On an
 * outcome other than kDone a sink may already hold part of a frame.
 */
#include "release/zstd_encoder.h"

// ZSTD_getFrameProgression: linked statically, from the source the build fetched.
#define ZSTD_STATIC_LINKING_ONLY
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
  // Rounds up to the next power of two: a span of exactly 2^27 bytes gives 27, one byte more gives
  // 28. A span of 0 is kept out because 0 - 1 would wrap around.
  const int log = span <= 1 ? 0 : static_cast<int>(std::bit_width(span - 1));
  if (log > win::kZstdPatchWindowLogMax) return std::nullopt;
  return std::max(log, kZstdLongWindowLog);
}

void ZstdEncoder::Free::operator()(ZSTD_CCtx_s* context) const { ZSTD_freeCCtx(context); }

ZstdEncoder::ZstdEncoder() = default;
ZstdEncoder::~ZstdEncoder() = default;

ZstdEncoder::Outcome ZstdEncoder::Compress(ByteSource& input, std::uint64_t inputSize,
                                           std::span<const std::uint8_t> reference, const ZstdThreads& threads,
                                           std::uint64_t limit, const std::function<void(std::uint64_t)>& progress,
                                           const ZstdSink& sink, std::wstring& error) {
  if (!context_) context_.reset(ZSTD_createCCtx());
  if (!context_) {
    error = L"the zstd encoder could not be made (no memory)";
    return Outcome::kFailed;
  }
  ZSTD_CCtx* const context = context_.get();
  // Clears the parameters and whatever frame an earlier call left unfinished, for example after
  // kTooLarge.
  ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
  int windowLog = kZstdLongWindowLog;
  if (!reference.empty()) {
    const std::optional<int> needed = PatchWindowLog(reference.size(), inputSize);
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
  if (threads.workers > 0 && !ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_nbWorkers, threads.workers)) &&
      threads.jobSize > 0) {
    // The cap of 1 GiB keeps the value within int for the cast below.
    const std::uint64_t jobSize = std::min<std::uint64_t>(threads.jobSize, 1ull << 30);
    ZSTD_CCtx_setParameter(context, ZSTD_c_jobSize, static_cast<int>(jobSize));
  }
  // The pledged size goes into the frame header, and zstd reports an error if the input does not
  // add up to it.
  std::size_t status = ZSTD_CCtx_setPledgedSrcSize(context, inputSize);
  if (!ZSTD_isError(status) && !reference.empty()) {
    // zstd keeps a pointer to the prefix, not a copy, and uses it for the next frame only, so it
    // is set anew on each call.
    status = ZSTD_CCtx_refPrefix(context, reference.data(), reference.size());
  }
  if (ZSTD_isError(status)) {
    error = ZstdError(L"zstd refused the input", status);
    return Outcome::kFailed;
  }

  // A 10-byte file gets a 10-byte buffer, and a file of 4 MiB or more gets 4 MiB.
  std::vector<char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, std::max<std::uint64_t>(inputSize, 1))));
  std::vector<char> buffer(ZSTD_CStreamOutSize());
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  std::uint64_t told = 0;
  const auto tell = [&] {
    // What the workers have compressed, not what they were handed.
    const std::uint64_t consumed = ZSTD_getFrameProgression(context).consumed;
    // told only grows, so progress hears rising totals and no repeats.
    if (progress && consumed > told) progress(told = consumed);
  };
  for (;;) {
    std::size_t filled = 0;
    // A read may give less than was asked, so the piece is filled over several reads until it is
    // full, the input size is reached or the source ends.
    while (filled < piece.size() && read + filled < inputSize) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size() - filled, inputSize - read - filled));
      const std::optional<std::size_t> got = input.Read(piece.data() + filled, want);
      if (!got) {
        error = L"the file could not be read";
        return Outcome::kFailed;
      }
      if (*got == 0) break;
      filled += *got;
    }
    read += filled;
    // 10 MiB go in as 4, 4 and 2 MiB, with last set on the third round. Empty input is last at
    // once, so it still yields a frame.
    const bool last = read == inputSize;
    if (!last && filled == 0) {
      error = L"the file holds fewer bytes than it did (it changed meanwhile)";
      return Outcome::kFailed;
    }
    if (last) {
      char extra = 0;
      // Asks for one byte past the expected size; only a clean end of input lets the frame be
      // finished.
      const std::optional<std::size_t> more = input.Read(&extra, 1);
      if (!more || *more != 0) {
        error = L"the file holds more bytes than it did (it changed meanwhile)";
        return Outcome::kFailed;
      }
    }
    ZSTD_inBuffer in{piece.data(), filled, 0};
    std::size_t remaining = 0;
    do {
      ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
      // When ending, the result is what zstd still has to flush, so the loop runs until it is 0.
      // Otherwise it stops once the piece is taken in, though output for it may still be held
      // inside zstd.
      remaining = ZSTD_compressStream2(context, &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
      if (ZSTD_isError(remaining)) {
        error = ZstdError(L"zstd failed", remaining);
        return Outcome::kFailed;
      }
      // Checked before the sink is called, so the sink never receives more than limit bytes in
      // total; a frame of exactly limit bytes passes.
      if (written + o.pos > limit) return Outcome::kTooLarge;
      if (o.pos > 0 && !sink(buffer.data(), o.pos, error)) return Outcome::kFailed;
      written += o.pos;
      tell();
    } while (last ? remaining != 0 : in.pos < in.size);
    if (last) break;
  }
  // Brings the count to the full size if the last report fell short of it; empty input gets no
  // report.
  if (progress && told < inputSize) progress(inputSize);
  return Outcome::kDone;
}

ZstdEncoder::Outcome ZstdEncoder::Compress(std::span<const std::uint8_t> input, std::span<const std::uint8_t> reference,
                                           int workers, std::uint64_t limit,
                                           const std::function<void(std::uint64_t)>& progress, std::string& out,
                                           std::wstring& error) {
  out.clear();
  MemoryByteSource source({reinterpret_cast<const char*>(input.data()), input.size()});
  const ZstdSink append = [&out](const char* data, std::size_t size, std::wstring&) {
    out.append(data, size);
    return true;
  };
  const Outcome outcome = Compress(source, input.size(), reference, ZstdThreads{workers, 0}, limit, progress, append, error);
  // Drops a partial frame, so out holds either a whole frame or nothing.
  if (outcome != Outcome::kDone) out.clear();
  return outcome;
}

}  // namespace orv::release
