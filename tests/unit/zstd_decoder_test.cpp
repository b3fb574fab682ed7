// The zstd decoder: whole streams and patches come out exactly, and a stream
// that lies (cut short, corrupt, longer than allowed, trailing bytes, a patch
// against other bytes) is refused before its excess reaches the sink.
#include <gtest/gtest.h>

#include <zstd.h>

#include <string>

#include "support/patterned_bytes.h"
#include "win/http_body_sink.h"
#include "win/zstd_decoder.h"

namespace orv::win {
namespace {

// Collects what the decoder hands over, as the held file would write it.
class Collected : public HttpBodySink {
 public:
  bool Open(std::int64_t, std::wstring&) override { return true; }
  bool Write(const char* data, std::size_t size, std::wstring& error) override {
    // The piece that would cross the mark is refused whole, so `bytes` never holds more than the
    // mark and keeps only what was accepted before it.
    if (refuseAfter_ && bytes.size() + size > *refuseAfter_) {
      error = L"disk full";
      return false;
    }
    bytes.append(data, size);
    return true;
  }
  bool Commit(std::wstring&) override { return true; }
  void RefuseAfter(std::size_t size) { refuseAfter_ = size; }
  std::string bytes;

 private:
  // Empty means no mark at all, which differs from a mark of 0, where any non-empty write fails.
  std::optional<std::size_t> refuseAfter_;
};

// With an empty `reference` this makes a frame that stands alone; otherwise it makes a patch that
// decodes only with the same reference bytes.
std::string Compress(const std::string& data, const std::string& reference = {}) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
  // The checksum at the frame's end exposes a wrong result even when every block still decodes, as
  // with a patch applied to a slightly different reference.
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  // A window that reaches from the result's end back to the reference's start.
  ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 23);
  ZSTD_CCtx_setParameter(context, ZSTD_c_enableLongDistanceMatching, 1);
  // The prefix is used in place and counts for the next frame only, so `reference` must stay alive
  // until the compression below is done.
  if (!reference.empty()) ZSTD_CCtx_refPrefix(context, reference.data(), reference.size());
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t size = ZSTD_compress2(context, out.data(), out.size(), data.data(), data.size());
  ZSTD_freeCCtx(context);
  EXPECT_FALSE(ZSTD_isError(size));
  out.resize(size);
  return out;
}

// A view, not a copy: the string must outlive every use of the span.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// `bytes` is filled after a refusal too, so tests can check how much got out before it.
struct Outcome {
  bool ok = false;
  std::string bytes;
  std::wstring error;
};

// Feeds the stream in pieces of `piece` bytes, as a file read in blocks would.
Outcome Decode(ZstdDecoder& decoder, const std::string& stream, std::uint64_t limit, const std::string& reference = {},
               std::size_t piece = 4096, Collected sink = {}) {
  // `sink` is the function's own copy, so what it collects is visible to the caller only through
  // the outcome.
  Outcome outcome;
  if (!decoder.Begin(limit, Bytes(reference), outcome.error)) return outcome;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    if (!decoder.Feed(stream.data() + at, std::min(piece, stream.size() - at), sink, outcome.error)) {
      outcome.bytes = sink.bytes;
      return outcome;
    }
  }
  // Feed is not told whether more input follows, so a stream that merely stops early can be
  // refused only here.
  outcome.ok = decoder.Finish(sink, outcome.error);
  outcome.bytes = sink.bytes;
  return outcome;
}

TEST(ZstdDecoder, ExpandsWholeStreamsAndPatchesExactly) {
  const std::string earlier = test::PatternedBytes(3 << 20, 1);
  std::string later = earlier;
  later.replace(1 << 20, 1000, test::PatternedBytes(1000, 2));
  later += test::PatternedBytes(5000, 3);
  ZstdDecoder decoder;  // one decoder, used again for each stream
  // Pieces of one byte split every field of the frame across calls, which a decoder that expects
  // whole fields would not survive.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
    const Outcome whole = Decode(decoder, Compress(later), later.size(), {}, piece);
    EXPECT_TRUE(whole.ok) << piece << " " << std::string(whole.error.begin(), whole.error.end());
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
    EXPECT_TRUE(whole.bytes == later) << piece;
  }
  // Result and reference span 3,150,728 + 3,145,728 = 6,296,456 bytes, within the 2^23 = 8,388,608
  // of the window.
  const std::string patch = Compress(later, earlier);
  // Only 6,000 bytes are new (1,000 replaced, 5,000 appended), so a patch this small shows that
  // the rest comes from the reference.
  EXPECT_LT(patch.size(), 20000u);
  const Outcome patched = Decode(decoder, patch, later.size(), earlier);
  EXPECT_TRUE(patched.ok) << std::string(patched.error.begin(), patched.error.end());
  EXPECT_TRUE(patched.bytes == later);
  // The fourth stream through this decoder, yet the count is that of one result: it starts anew
  // with each stream.
  EXPECT_EQ(decoder.Produced(), later.size());
  const Outcome empty = Decode(decoder, Compress(""), 0);
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.bytes.empty());
}

TEST(ZstdDecoder, RefusesStreamsThatLie) {
  const std::string file = test::PatternedBytes(200000, 4);
  const std::string stream = Compress(file);
  std::string flipped = stream;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
  std::string reference = file;
  reference.replace(50000, 100, test::PatternedBytes(100, 5));
  const std::string patch = Compress(file, reference);
  std::string otherReference = reference;
  // Offset 500 lies where `file` and `reference` agree, outside the 100 bytes replaced at 50,000,
  // so a patch that copies it rebuilds a wrong byte.
  otherReference[500] = static_cast<char>(otherReference[500] ^ 1);
  struct Case {
    const char* what;
    std::string stream;
    std::uint64_t limit;
    std::string reference;
  };
  // The second frame gets a limit of 400,000, room for both results, so its refusal cannot come
  // from the limit. A limit of 0 means no output, not unlimited output.
  const Case cases[] = {
      {"cut short", stream.substr(0, stream.size() - 10), file.size(), {}},
      {"only the header", stream.substr(0, 6), file.size(), {}},
      {"corrupt", flipped, file.size(), {}},
      {"not zstd", std::string(4000, 'x'), file.size(), {}},
      {"expands past the limit", stream, file.size() - 1, {}},
      {"expands past a zero limit", stream, 0, {}},
      {"bytes after the frame", stream + "junk", file.size(), {}},
      {"a second frame", stream + stream, file.size() * 2, {}},
      {"patch without its reference", patch, file.size(), {}},
      {"patch against other bytes", patch, file.size(), otherReference},
  };
  ZstdDecoder decoder;
  for (const Case& c : cases) {
    const Outcome outcome = Decode(decoder, c.stream, c.limit, c.reference);
    EXPECT_FALSE(outcome.ok) << c.what;
    EXPECT_FALSE(outcome.error.empty()) << c.what;
    // Output from before the fault may already have reached the sink; what must hold is that it
    // stays within the limit.
    EXPECT_LE(outcome.bytes.size(), c.limit) << c.what;
  }
  // The decoder works again after a refusal.
  EXPECT_TRUE(Decode(decoder, stream, file.size()).ok);
}

TEST(ZstdDecoder, StopsWhenTheSinkRefuses) {
  const std::string file = test::PatternedBytes(1 << 20, 6);
  Collected sink;
  // Set before the call because Decode copies the sink along with its mark; 300,000 falls well
  // inside the 1,048,576 bytes of output.
  sink.RefuseAfter(300000);
  ZstdDecoder decoder;
  const Outcome outcome = Decode(decoder, Compress(file), file.size(), {}, 4096, sink);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, L"disk full");
  std::wstring error;
  // This `sink` is still empty, since Decode filled a copy, and would accept a byte; the refusal
  // is therefore the decoder's own.
  EXPECT_FALSE(decoder.Feed("x", 1, sink, error)) << "a failed stream takes no more input";
}

TEST(ZstdDecoder, RefusesAWindowLargerThanResultAndReferenceNeed) {
  // A frame that announces a 128 MiB window for a small result.
  const std::string file = test::PatternedBytes(100000, 7);
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 27);
  // Without a content size the header has to state the window itself, here 2^27 bytes, instead of
  // letting the size stand for it.
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
  std::string out(ZSTD_compressBound(file.size()), '\0');
  // Streaming without a size known in advance keeps the window the parameters ask for.
  ZSTD_inBuffer in{file.data(), file.size(), 0};
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  ASSERT_FALSE(ZSTD_isError(ZSTD_compressStream2(context, &o, &in, ZSTD_e_continue)));
  ZSTD_inBuffer none{nullptr, 0, 0};
  // Zero means that the frame is complete and fully flushed, so `o.pos` is its whole length.
  ASSERT_EQ(ZSTD_compressStream2(context, &o, &none, ZSTD_e_end), 0u);
  ZSTD_freeCCtx(context);
  out.resize(o.pos);
  ZstdDecoder decoder;
  EXPECT_FALSE(Decode(decoder, out, file.size()).ok);
  // The same frame passes once the limit equals its window of 134,217,728 bytes, though it yields
  // only 100,000: the limit is a ceiling, not an expected size.
  EXPECT_TRUE(Decode(decoder, out, 1u << 27).ok) << "the window fits a result that large";
}

}  // namespace
}  // namespace orv::win
