// The compression function on the x86 SHA extensions. Only this file's
// functions are compiled for them (a function attribute, not a build option),
// so the program still starts on CPUs without them and chooses at run time.
//
// The state travels in two registers laid out as SHA256RNDS2 wants them:
// abef holds A, B, E, F from the top lane down, cdgh holds C, D, G, H.
// SHA256RNDS2 runs two rounds on the two lowest words of its third operand
// (W[t] + K[t] already added) and returns the new A, B, E, F; the new C, D,
// G, H are the old A, B, E, F. The message schedule advances four words at a
// time: W[t..t+3] = MSG2(MSG1(W[t-16..t-13], W[t-12..t-9]) + W[t-7..t-4], W[t-4..t-1]).
#include "base/sha256_blocks.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "base/sha256_constants.h"

#define ORV_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace orv {
namespace {

// Adds the round constants K[t..t+3] to W[t..t+3] and runs those four rounds.
ORV_SHA_TARGET inline void FourRounds(__m128i& abef, __m128i& cdgh, __m128i words, int t) {
  const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants.data() + t));
  const __m128i wk = _mm_add_epi32(words, k);
  __m128i next = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  cdgh = abef;
  abef = next;
  // The upper two words moved down for the next two rounds.
  next = _mm_sha256rnds2_epu32(cdgh, abef, _mm_shuffle_epi32(wk, 0x0E));
  cdgh = abef;
  abef = next;
}

// W[t..t+3] from the sixteen words before it, w0 the oldest four.
ORV_SHA_TARGET inline __m128i NextWords(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
  // W[t-7..t-4]: the top three words of w2 and the lowest of w3.
  const __m128i middle = _mm_alignr_epi8(w3, w2, 4);
  return _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), middle), w3);
}

// Four message words from big-endian bytes.
ORV_SHA_TARGET inline __m128i LoadWords(const unsigned char* p) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), byteSwap);
}

}  // namespace

ORV_SHA_TARGET void Sha256BlocksShaNi(Sha256State& state, const unsigned char* blocks, std::size_t count) {
  // abcd = (A, B, C, D) from the lowest lane up; reversed it is (D, C, B, A).
  const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data())), 0x1B);
  const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data() + 4)), 0x1B);
  __m128i abef = _mm_unpackhi_epi64(hgfe, dcba);  // lanes F, E, B, A
  __m128i cdgh = _mm_unpacklo_epi64(hgfe, dcba);  // lanes H, G, D, C

  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* block = blocks + i * kSha256BlockSize;
    const __m128i savedAbef = abef;
    const __m128i savedCdgh = cdgh;
    __m128i w0 = LoadWords(block);
    __m128i w1 = LoadWords(block + 16);
    __m128i w2 = LoadWords(block + 32);
    __m128i w3 = LoadWords(block + 48);
    FourRounds(abef, cdgh, w0, 0);
    FourRounds(abef, cdgh, w1, 4);
    FourRounds(abef, cdgh, w2, 8);
    FourRounds(abef, cdgh, w3, 12);
    for (int t = 16; t < 64; t += 16) {
      w0 = NextWords(w0, w1, w2, w3);
      FourRounds(abef, cdgh, w0, t);
      w1 = NextWords(w1, w2, w3, w0);
      FourRounds(abef, cdgh, w1, t + 4);
      w2 = NextWords(w2, w3, w0, w1);
      FourRounds(abef, cdgh, w2, t + 8);
      w3 = NextWords(w3, w0, w1, w2);
      FourRounds(abef, cdgh, w3, t + 12);
    }
    abef = _mm_add_epi32(abef, savedAbef);
    cdgh = _mm_add_epi32(cdgh, savedCdgh);
  }

  // Back to (A, B, C, D) and (E, F, G, H).
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data()), _mm_shuffle_epi32(_mm_unpackhi_epi64(cdgh, abef), 0x1B));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data() + 4),
                   _mm_shuffle_epi32(_mm_unpacklo_epi64(cdgh, abef), 0x1B));
}

}  // namespace orv

#else

namespace orv {

void Sha256BlocksShaNi(Sha256State& state, const unsigned char* blocks, std::size_t count) {
  Sha256BlocksPortable(state, blocks, count);
}

}  // namespace orv

#endif
