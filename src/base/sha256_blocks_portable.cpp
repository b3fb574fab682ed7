// The compression function as FIPS 180-4 writes it (6.2.2), unrolled eight
// rounds at a time: instead of shifting the eight working variables along
// after every round, each round names them in a rotated order, so a round
// writes only two of them (d and h) and the compiler keeps all eight in
// registers. The message schedule is a rolling window of 16 words.
#include "base/sha256_blocks.h"

#include "base/sha256_constants.h"

namespace orv {
namespace {

using Word = std::uint32_t;

constexpr Word Rotr(Word x, int n) { return (x >> n) | (x << (32 - n)); }
// Ch and Maj with one operation fewer than their definitions, same values.
constexpr Word Ch(Word x, Word y, Word z) { return z ^ (x & (y ^ z)); }
constexpr Word Maj(Word x, Word y, Word z) { return (x & y) | (z & (x | y)); }
constexpr Word BigSigma0(Word x) { return Rotr(x, 2) ^ Rotr(x, 13) ^ Rotr(x, 22); }
constexpr Word BigSigma1(Word x) { return Rotr(x, 6) ^ Rotr(x, 11) ^ Rotr(x, 25); }
constexpr Word SmallSigma0(Word x) { return Rotr(x, 7) ^ Rotr(x, 18) ^ (x >> 3); }
constexpr Word SmallSigma1(Word x) { return Rotr(x, 17) ^ Rotr(x, 19) ^ (x >> 10); }

inline Word BigEndianWord(const unsigned char* p) {
  return (Word{p[0]} << 24) | (Word{p[1]} << 16) | (Word{p[2]} << 8) | Word{p[3]};
}

// One round, with W[t] + K[t] given: T1 goes into d (which becomes the next
// e) and T1 + T2 into h (the next a).
inline void Round(Word a, Word b, Word c, Word& d, Word e, Word f, Word g, Word& h, Word wk) {
  const Word t1 = h + BigSigma1(e) + Ch(e, f, g) + wk;
  d += t1;
  h = t1 + BigSigma0(a) + Maj(a, b, c);
}

// W[t] for t >= 16, written over W[t - 16] in the window.
inline Word NextWord(Word* w, int t) {
  w[t & 15] += SmallSigma1(w[(t - 2) & 15]) + w[(t - 7) & 15] + SmallSigma0(w[(t - 15) & 15]);
  return w[t & 15];
}

// Eight rounds from round t on; the working variables come back in their
// own places, so the caller's names stay right.
template <bool kScheduled>
inline void EightRounds(Word* w, int t, Word& a, Word& b, Word& c, Word& d, Word& e, Word& f, Word& g, Word& h) {
  const auto word = [&](int i) { return (kScheduled ? NextWord(w, t + i) : w[t + i]) + kSha256RoundConstants[t + i]; };
  Round(a, b, c, d, e, f, g, h, word(0));
  Round(h, a, b, c, d, e, f, g, word(1));
  Round(g, h, a, b, c, d, e, f, word(2));
  Round(f, g, h, a, b, c, d, e, word(3));
  Round(e, f, g, h, a, b, c, d, word(4));
  Round(d, e, f, g, h, a, b, c, word(5));
  Round(c, d, e, f, g, h, a, b, word(6));
  Round(b, c, d, e, f, g, h, a, word(7));
}

void OneBlock(Sha256State& state, const unsigned char* block) {
  Word w[16];
  for (int t = 0; t < 16; ++t) w[t] = BigEndianWord(block + 4 * t);
  Word a = state[0], b = state[1], c = state[2], d = state[3];
  Word e = state[4], f = state[5], g = state[6], h = state[7];
  EightRounds<false>(w, 0, a, b, c, d, e, f, g, h);
  EightRounds<false>(w, 8, a, b, c, d, e, f, g, h);
  for (int t = 16; t < 64; t += 8) EightRounds<true>(w, t, a, b, c, d, e, f, g, h);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

void Sha256BlocksPortable(Sha256State& state, const unsigned char* blocks, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) OneBlock(state, blocks + i * kSha256BlockSize);
}

}  // namespace orv
