/*
 * Decodes a zstd frame step by step: the first Read prepares the context through Start, and each
 * decoding step draws on input_, which is refilled from the source only once it is used up. The
 * input fields and produced_ carry the position from one call to the next. Fail latches failed_,
 * so after a failure no later Read touches the source or the decoder again.
 */
#include "win/zstd_reader.h"

#include <zstd.h>

#include <algorithm>

#include "win/zstd_decoder.h"

namespace orv::win {

void ZstdReader::Free::operator()(ZSTD_DCtx_s* context) const { ZSTD_freeDCtx(context); }

ZstdReader::ZstdReader(ByteSource& compressed, std::uint64_t limit, std::span<const std::uint8_t> reference)
    : compressed_(compressed), limit_(limit), reference_(reference), input_(ZSTD_DStreamInSize()) {}

ZstdReader::~ZstdReader() = default;

std::optional<std::size_t> ZstdReader::Fail(std::wstring why) {
  failed_ = true;
  error_ = std::move(why);
  return std::nullopt;
}

bool ZstdReader::Start() {
  context_.reset(ZSTD_createDCtx());
  if (!context_) {
    Fail(L"the zstd decoder could not be made (no memory)");
    return false;
  }
  // A lying frame header cannot make the decoder reserve more window than
  // the stream and its reference span.
  const std::uint64_t span = reference_.empty() ? std::min(limit_, kZstdStreamWindowMax) : limit_ + reference_.size();
  const int windowLog = ZstdWindowLogFor(span);
  if (windowLog == 0 || (!reference_.empty() && windowLog > kZstdPatchWindowLogMax)) {
    Fail(L"the stream and its reference are too large for the decoder's window");
    return false;
  }
  std::size_t status = ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, windowLog);
  if (!ZSTD_isError(status) && !reference_.empty()) {
    // A prefix serves one frame only, which is enough here since nothing after the first frame is
    // decoded.
    status = ZSTD_DCtx_refPrefix(context_.get(), reference_.data(), reference_.size());
  }
  if (ZSTD_isError(status)) {
    Fail(L"the zstd decoder refused its settings");
    return false;
  }
  started_ = true;
  return true;
}

std::optional<std::size_t> ZstdReader::Read(char* buffer, std::size_t size) {
  if (failed_) return std::nullopt;
  if (!started_ && !Start()) return std::nullopt;
  if (size == 0) return 0;
  for (;;) {
    if (inputAt_ == inputFilled_ && !inputEnded_) {
      const std::optional<std::size_t> read = compressed_.Read(input_.data(), input_.size());
      if (!read) return Fail(L"the stored stream cannot be read");
      inputAt_ = 0;
      inputFilled_ = *read;
      inputEnded_ = *read == 0;
    }
    // The refill above comes first, so bytes after a frame that ended exactly at the buffer's end
    // are still found. A caller learns of them only by reading on until 0.
    if (frameEnded_) {
      if (inputAt_ < inputFilled_) return Fail(L"bytes follow the end of the zstd frame");
      return 0;
    }
    ZSTD_inBuffer in{input_.data(), inputFilled_, inputAt_};
    ZSTD_outBuffer out{buffer, size, 0};
    const std::size_t status = ZSTD_decompressStream(context_.get(), &out, &in);
    inputAt_ = in.pos;
    if (ZSTD_isError(status)) {
      const std::string name = ZSTD_getErrorName(status);  // ASCII
      return Fail(L"the zstd stream is corrupt: " + std::wstring(name.begin(), name.end()));
    }
    // The subtraction cannot wrap, as produced_ never passes limit_: with a limit of 10 and 8
    // produced, a step giving 3 fails because 3 > 2.
    if (out.pos > limit_ - produced_) return Fail(L"the zstd stream expands past its limit");
    produced_ += out.pos;
    if (status == 0) frameEnded_ = true;
    if (out.pos > 0) return out.pos;
    // A source with no bytes at all fails here too.
    if (inputEnded_ && !frameEnded_ && in.pos == in.size) return Fail(L"the zstd stream ends before its frame does");
  }
}

}  // namespace orv::win
