/*
 * Compresses strings with zstd at a chosen level, alone or against a reference, and makes
 * repeatable text to feed it. Both public compressors go through Compress, where a null reference
 * means a plain frame.
 */
#include "support/zstd_fixtures.h"

#include <zstd.h>

#include <memory>

namespace orv::test {
namespace {

struct CContextFree {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

std::string Compress(const std::string* reference, const std::string& bytes, int level) {
  const std::unique_ptr<ZSTD_CCtx, CContextFree> context(ZSTD_createCCtx());
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
  if (reference) {
    // The window must span reference and new bytes together, or matches could not reach the
    // reference's start: 3000 + 2000 bytes need log 13, a window of 8192.
    int log = 10;
    while ((std::size_t{1} << log) < reference->size() + bytes.size()) ++log;
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, log);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1);
    ZSTD_CCtx_refPrefix(context.get(), reference->data(), reference->size());
  }
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  const std::size_t size = ZSTD_compress2(context.get(), out.data(), out.size(), bytes.data(), bytes.size());
  // A failure shows only as an empty string.
  if (ZSTD_isError(size)) return {};
  out.resize(size);
  return out;
}

}  // namespace

std::string ZstdCompressed(const std::string& bytes, int level) { return Compress(nullptr, bytes, level); }

std::string ZstdPatch(const std::string& reference, const std::string& bytes, int level) {
  return Compress(&reference, bytes, level);
}

std::string TextLines(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"release", "file", "update", "window", "bytes", "patch", "stream", "folder"};
  std::string text;
  text.reserve(size + 64);
  // The state depends on the seed alone, so equal arguments give equal text. Bits from 16 up
  // choose the word, as the low bits of such a generator repeat quickly.
  unsigned state = seed * 2654435761u + 1;
  for (std::size_t line = 0; text.size() < size; ++line) {
    text += std::to_string(line) + ':';
    for (int word = 0; word < 6; ++word) {
      state = state * 1103515245u + 12345u;
      text += ' ';
      text += kWords[(state >> 16) % 8];
    }
    text += '\n';
  }
  text.resize(size);
  return text;
}

}  // namespace orv::test
