// File names that all fell into one slot of the file version index's former
// hash (64-bit FNV-1a over the folded name, a 0 unit and the folded folder,
// then h ^ (h >> 29), masked to a power of two of up to 2^16 slots): the input
// that made its linear probing quadratic. Header-only, for the unit test and
// the manifest bench alike.
//
// Only the low 45 bits of the FNV state decide such a slot, and a step of
// FNV-1a carries no bit downwards. So two three-unit blocks that leave the
// low 45 bits of the state equal may be swapped for each other anywhere, and
// n such pairs give 2^n names of one slot. A pair is found by the birthday
// method: two pairs of units whose state agrees in bits 16-44, then a third
// unit each that evens out bits 0-15.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace orv::test {

inline constexpr std::uint64_t kFnvOffset = 0xCBF29CE484222325ull;
inline constexpr std::uint64_t kFnvPrime = 0x100000001B3ull;

inline std::uint64_t FnvStep(std::uint64_t state, wchar_t unit) {
  return (state ^ static_cast<std::uint16_t>(unit)) * kFnvPrime;
}

// The former slot of `fileName` in an empty folder, for `slotBits` up to 16.
inline std::uint32_t FormerSlot(const std::wstring& fileName, int slotBits) {
  std::uint64_t hash = kFnvOffset;
  for (const wchar_t c : fileName) hash = FnvStep(hash, c);
  hash = FnvStep(hash, L'\0');
  return static_cast<std::uint32_t>((hash ^ (hash >> 29)) & ((1u << slotBits) - 1));
}

// 2^`bits` names (45 + 4 units each, ending in ".dll") of one former slot.
// Their units are CJK ideographs and other letters that no ASCII folding or
// trimming touches.
inline std::vector<std::wstring> FormerlyCollidingNames(int bits) {
  constexpr std::uint64_t kLow45 = (std::uint64_t{1} << 45) - 1;
  std::vector<std::wstring> blocks[2];  // per block, the two texts that may stand for each other
  std::uint64_t state = kFnvOffset & kLow45;
  std::unordered_map<std::uint32_t, std::uint32_t> seen;
  for (int block = 0; block < bits; ++block) {
    seen.clear();
    for (std::uint32_t pair = 0;; ++pair) {
      const wchar_t a = static_cast<wchar_t>(0x4E00 + (pair >> 12));
      const wchar_t b = static_cast<wchar_t>(0x4E00 + (pair & 0xFFF));
      const std::uint64_t u = FnvStep(FnvStep(state, a), b) & kLow45;
      const auto [at, fresh] = seen.emplace(static_cast<std::uint32_t>(u >> 16), pair);
      if (fresh) continue;
      const std::uint32_t other = at->second;
      const wchar_t a2 = static_cast<wchar_t>(0x4E00 + (other >> 12));
      const wchar_t b2 = static_cast<wchar_t>(0x4E00 + (other & 0xFFF));
      const std::uint64_t u2 = FnvStep(FnvStep(state, a2), b2) & kLow45;
      const std::uint16_t difference = static_cast<std::uint16_t>((u ^ u2) & 0xFFFF);
      // A third unit each, equal states after it: c ^ u == c2 ^ u2 in the low bits.
      wchar_t c = 0, c2 = 0;
      for (std::uint32_t k = 0x4E00; k < 0x9FFF; ++k) {
        const std::uint32_t partner = k ^ difference;
        if (partner >= 0x100 && (partner < 0xD800 || partner > 0xDFFF) && partner != 0xFFFE && partner != 0xFFFF) {
          c = static_cast<wchar_t>(k);
          c2 = static_cast<wchar_t>(partner);
          break;
        }
      }
      if (c == 0) continue;
      blocks[0].push_back(std::wstring{a, b, c});
      blocks[1].push_back(std::wstring{a2, b2, c2});
      state = FnvStep(u, c) & kLow45;
      break;
    }
  }
  std::vector<std::wstring> names;
  names.reserve(std::size_t{1} << bits);
  for (std::uint32_t i = 0; i < (1u << bits); ++i) {
    std::wstring name;
    for (int block = 0; block < bits; ++block) name += blocks[(i >> block) & 1][block];
    names.push_back(name + L".dll");
  }
  return names;
}

}  // namespace orv::test
