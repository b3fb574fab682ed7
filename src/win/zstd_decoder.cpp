/*
 * Runs one zstd frame at a time through a decoding context that is kept from stream to stream.
 * Begin resets it and fixes the output limit, the window and any reference; Feed expands each
 * piece through a fixed buffer into the sink; Finish flushes the rest and checks that the frame
 * was complete. Feed and Finish share Drain, which after a failure refuses all further work until
 * the next Begin.
 */
#include "win/zstd_decoder.h"

#include <zstd.h>

#include <algorithm>
#include <bit>


namespace orv::win {

namespace {

std::wstring ZstdError(const wchar_t* what, std::size_t code) {
  // zstd's error names are ASCII.
  const std::string name = ZSTD_getErrorName(code);
  return std::wstring(what) + L": " + std::wstring(name.begin(), name.end());
}

}  // namespace

int ZstdWindowLogFor(std::uint64_t bytes) {
  const ZSTD_bounds bounds = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
  // Rounds up to a power of two: 1024 bytes give 10, 1025 give 11. Zero is kept out because bytes
  // - 1 would wrap round and give 64.
  const int log = bytes <= 1 ? 0 : static_cast<int>(std::bit_width(bytes - 1));
  if (log > bounds.upperBound) return 0;
  return std::max(log, bounds.lowerBound);
}

void ZstdDecoder::Free::operator()(ZSTD_DCtx_s* context) const { ZSTD_freeDCtx(context); }

ZstdDecoder::ZstdDecoder() : out_(ZSTD_DStreamOutSize()) {}

ZstdDecoder::~ZstdDecoder() = default;

bool ZstdDecoder::Begin(std::uint64_t limit, std::span<const std::uint8_t> reference, std::wstring& error) {
  started_ = false;
  frameEnded_ = false;
  failed_ = false;
  produced_ = 0;
  limit_ = limit;
  if (!context_) context_.reset(ZSTD_createDCtx());
  if (!context_) {
    error = L"the zstd decoder could not be made (no memory)";
    return false;
  }
  ZSTD_DCtx_reset(context_.get(), ZSTD_reset_session_and_parameters);
  // A frame may ask for no more window than reference and result span: a
  // lying header cannot make the decoder reserve more than that.
  const std::uint64_t span = limit + reference.size();
  int windowLog = ZstdWindowLogFor(span);
  // A patch may copy from anywhere in its reference, so a smaller window will not do. A 600 MiB
  // reference with a 500 MiB result needs log 31 and is refused.
  if (!reference.empty() && (windowLog == 0 || windowLog > kZstdPatchWindowLogMax)) {
    error = L"the patch's reference and result are too large for the decoder's window";
    return false;
  }
  // A whole file larger than any window still decodes: its frame uses a smaller one.
  if (windowLog == 0) windowLog = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound;
  std::size_t status = ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, windowLog);
  if (ZSTD_isError(status)) {
    error = ZstdError(L"the zstd decoder refused its window", status);
    return false;
  }
  if (!reference.empty()) {
    status = ZSTD_DCtx_refPrefix(context_.get(), reference.data(), reference.size());
    if (ZSTD_isError(status)) {
      error = ZstdError(L"the zstd decoder refused the patch's reference", status);
      return false;
    }
  }
  started_ = true;
  return true;
}

bool ZstdDecoder::Drain(const void* data, std::size_t size, HttpBodySink& sink, std::wstring& error) {
  if (!started_ || failed_) {
    error = L"the zstd stream is not open";
    return false;
  }
  ZSTD_inBuffer in{data, size, 0};
  // Starts true so that Finish, which brings no input, still asks the decoder once for output it
  // holds back.
  bool outputFull = true;
  // Until the input is used up and the decoder has nothing more to flush.
  while (in.pos < in.size || outputFull) {
    // Another decoder call would begin a new frame. The flag outlasts the call, so surplus bytes
    // are caught in a later Feed too.
    if (frameEnded_) {
      if (in.pos < in.size) {
        failed_ = true;
        error = L"bytes follow the end of the zstd frame";
        return false;
      }
      break;
    }
    // One byte more than the limit allows shows a stream that expands past it.
    const std::uint64_t left = limit_ - produced_;
    // With a limit of 10 and 8 bytes produced, 2 are left and the buffer is 3 long; if the third
    // byte gets filled, the check below refuses the stream before the sink sees this round's
    // output.
    ZSTD_outBuffer out{out_.data(), left < out_.size() ? static_cast<std::size_t>(left) + 1 : out_.size(), 0};
    const std::size_t status = ZSTD_decompressStream(context_.get(), &out, &in);
    if (ZSTD_isError(status)) {
      failed_ = true;
      error = ZstdError(L"the zstd stream is corrupt", status);
      return false;
    }
    if (out.pos > limit_ - produced_) {
      failed_ = true;
      error = L"the zstd stream expands past the file's size";
      return false;
    }
    if (out.pos > 0 && !sink.Write(out_.data(), out.pos, error)) {
      failed_ = true;
      return false;
    }
    produced_ += out.pos;
    outputFull = out.pos == out.size;
    if (status == 0) frameEnded_ = true;
    if (out.pos == 0 && in.pos == in.size) break;
  }
  return true;
}

bool ZstdDecoder::Feed(const void* data, std::size_t size, HttpBodySink& sink, std::wstring& error) {
  return Drain(data, size, sink, error);
}

bool ZstdDecoder::Finish(HttpBodySink& sink, std::wstring& error) {
  if (!Drain(nullptr, 0, sink, error)) return false;
  started_ = false;
  if (!frameEnded_) {
    error = L"the zstd stream ends before its frame does";
    return false;
  }
  return true;
}

}  // namespace orv::win
