#include "base/suffix_array.h"

#include <algorithm>
#include <stdexcept>

namespace orv {
namespace {

// The text at the first level: each byte one higher, and a sentinel 0 after
// the last, smaller than every other symbol and found only there.
struct ByteText {
  const std::uint8_t* bytes;
  std::int32_t length;  // with the sentinel
  std::int32_t operator[](std::int32_t i) const { return i + 1 == length ? 0 : bytes[i] + 1; }
};

// The reduced text of a deeper level, which lives in the suffix array's own
// space; its last symbol is the unique 0.
struct NameText {
  const std::int32_t* names;
  std::int32_t operator[](std::int32_t i) const { return names[i]; }
};

// S-type: a suffix smaller than the one after it. Bits, to keep the extra memory small.
class Types {
 public:
  template <class Text>
  Types(const Text& text, std::int32_t n) : sType_(static_cast<std::size_t>(n)) {
    sType_[n - 1] = true;
    for (std::int32_t i = n - 2; i >= 0; --i) {
      sType_[i] = text[i] < text[i + 1] || (text[i] == text[i + 1] && sType_[i + 1]);
    }
  }
  bool S(std::int32_t i) const { return sType_[i]; }
  // Leftmost S: an S-type position right after an L-type one.
  bool Lms(std::int32_t i) const { return i > 0 && sType_[i] && !sType_[i - 1]; }

 private:
  std::vector<bool> sType_;
};

template <class Text>
void BucketEdges(const Text& text, std::int32_t n, std::vector<std::int32_t>& bucket, bool ends) {
  std::fill(bucket.begin(), bucket.end(), 0);
  for (std::int32_t i = 0; i < n; ++i) ++bucket[text[i]];
  std::int32_t sum = 0;
  for (std::int32_t& count : bucket) {
    sum += count;
    count = ends ? sum : sum - count;
  }
}

template <class Text>
void Induce(const Text& text, const Types& types, std::int32_t* sa, std::int32_t n, std::vector<std::int32_t>& bucket) {
  BucketEdges(text, n, bucket, false);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t j = sa[i] - 1;
    if (sa[i] > 0 && !types.S(j)) sa[bucket[text[j]]++] = j;
  }
  BucketEdges(text, n, bucket, true);
  for (std::int32_t i = n - 1; i >= 0; --i) {
    const std::int32_t j = sa[i] - 1;
    if (sa[i] > 0 && types.S(j)) sa[--bucket[text[j]]] = j;
  }
}

// `text` has `n` symbols below `alphabet`, the last one the unique 0.
template <class Text>
void Sort(const Text& text, std::int32_t* sa, std::int32_t n, std::int32_t alphabet) {
  if (n == 1) {
    sa[0] = 0;
    return;
  }
  const Types types(text, n);
  std::vector<std::int32_t> bucket(static_cast<std::size_t>(alphabet));

  // The LMS positions at their buckets' ends; inducing from them sorts the
  // LMS substrings.
  BucketEdges(text, n, bucket, true);
  std::fill(sa, sa + n, -1);
  for (std::int32_t i = 1; i < n; ++i) {
    if (types.Lms(i)) sa[--bucket[text[i]]] = i;
  }
  Induce(text, types, sa, n, bucket);

  // The sorted LMS substrings to the front, then named by rank: equal
  // substrings (same symbols and types up to the next LMS) share a name.
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (types.Lms(sa[i])) sa[count++] = sa[i];
  }
  std::fill(sa + count, sa + n, -1);
  std::int32_t names = 0;
  std::int32_t previous = -1;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t at = sa[i];
    bool differs = previous < 0;
    for (std::int32_t d = 0; !differs; ++d) {
      if (text[at + d] != text[previous + d] || types.S(at + d) != types.S(previous + d)) {
        differs = true;
      } else if (d > 0 && (types.Lms(at + d) || types.Lms(previous + d))) {
        break;
      }
    }
    if (differs) {
      ++names;
      previous = at;
    }
    // LMS positions are at least two apart, so at / 2 is a slot of its own.
    sa[count + at / 2] = names - 1;
  }
  for (std::int32_t i = n - 1, j = n - 1; i >= count; --i) {
    if (sa[i] >= 0) sa[j--] = sa[i];
  }

  // The reduced text (the names in text order) sits at the end of the
  // array; its suffix array, built in the front, orders the LMS suffixes.
  std::int32_t* const reduced = sa + n - count;
  if (names < count) {
    Sort(NameText{reduced}, sa, count, names);
  } else {
    for (std::int32_t i = 0; i < count; ++i) sa[reduced[i]] = i;
  }
  for (std::int32_t i = 1, j = 0; i < n; ++i) {
    if (types.Lms(i)) reduced[j++] = i;
  }
  for (std::int32_t i = 0; i < count; ++i) sa[i] = reduced[sa[i]];
  std::fill(sa + count, sa + n, -1);

  // The LMS suffixes in their order at their buckets' ends, and the rest induced.
  BucketEdges(text, n, bucket, true);
  for (std::int32_t i = count - 1; i >= 0; --i) {
    const std::int32_t j = sa[i];
    sa[i] = -1;
    sa[--bucket[text[j]]] = j;
  }
  Induce(text, types, sa, n, bucket);
}

}  // namespace

std::vector<std::int32_t> SuffixArray(std::span<const std::uint8_t> text) {
  if (text.size() > kSuffixArrayMaxBytes) throw std::length_error("text too long for a suffix array");
  const auto n = static_cast<std::int32_t>(text.size()) + 1;
  std::vector<std::int32_t> sa(static_cast<std::size_t>(n));
  Sort(ByteText{text.data(), n}, sa.data(), n, 257);
  // The sentinel's suffix sorts first; it is no suffix of the text.
  sa.erase(sa.begin());
  return sa;
}

}  // namespace orv
