#include "manifest/file_version_index.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <random>

#include "base/text_rules.h"

namespace orv::manifest {
namespace {

struct HashKey {
  std::uint64_t k0, k1;
};

// Drawn once per process: names chosen to share a slot under one key are
// spread out under another, and nobody outside the process knows this one.
const HashKey& ProcessHashKey() {
  static const HashKey key = [] {
    // The clock and an address stand in should random_device fail.
    std::uint64_t k0 = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t k1 = reinterpret_cast<std::uintptr_t>(&k0) * 0x9E3779B97F4A7C15ull;
    try {
      std::random_device device;
      const auto draw = [&device] { return static_cast<std::uint64_t>(device()) << 32 ^ device(); };
      k0 ^= draw();
      k1 ^= draw();
    } catch (...) {
    }
    return HashKey{k0, k1};
  }();
  return key;
}

// SipHash-1-3 over 16-bit units: a keyed hash, so that the slots of names are
// unknown to whoever writes them. Folding happens on the way in.
class PlaceHasher {
 public:
  explicit PlaceHasher(const HashKey& key)
      : v0_(key.k0 ^ 0x736F6D6570736575ull),
        v1_(key.k1 ^ 0x646F72616E646F6Dull),
        v2_(key.k0 ^ 0x6C7967656E657261ull),
        v3_(key.k1 ^ 0x7465646279746573ull) {}

  void Add(wchar_t c) {
    pending_ |= std::uint64_t{static_cast<std::uint16_t>(AsciiUpperChar(c))} << (16 * (units_ % 4));
    if (++units_ % 4 == 0) {
      Compress(pending_);
      pending_ = 0;
    }
  }

  std::uint64_t Finish() {
    Compress(pending_ | static_cast<std::uint64_t>(2 * units_) << 56);
    v2_ ^= 0xFF;
    Round();
    Round();
    Round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void Compress(std::uint64_t word) {
    v3_ ^= word;
    Round();
    v0_ ^= word;
  }
  void Round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13) ^ v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16) ^ v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21) ^ v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17) ^ v2_;
    v2_ = std::rotl(v2_, 32);
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t pending_ = 0;
  std::uint64_t units_ = 0;
};

// The folded name, a unit no text holds, and the folded folder.
size_t PlaceHash(std::wstring_view fileName, std::wstring_view dir) {
  PlaceHasher hasher(ProcessHashKey());
  for (const wchar_t c : fileName) hasher.Add(c);
  hasher.Add(L'\0');
  for (const wchar_t c : dir) hasher.Add(c);
  return static_cast<size_t>(hasher.Finish());
}

}  // namespace

FileVersionIndex::FileVersionIndex(const std::vector<Entry>& entries) {
  size_t units = 0;
  for (const Entry& e : entries) units += e.fileName.size() + e.dir.size() + e.version.size();
  texts_.reserve(units);
  places_.reserve(entries.size());
  // At most half full, so that a probe ends soon.
  size_t capacity = 16;
  while (capacity < 2 * entries.size()) capacity *= 2;
  slots_.assign(capacity, 0);
  for (const Entry& e : entries) {
    const std::wstring_view fileName = TrimView(e.fileName);
    const std::wstring_view dir = TrimView(e.dir);
    const size_t slot = Slot(fileName, dir);
    if (slots_[slot] != 0) continue;  // the first entry of a place wins
    places_.push_back(Place{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(fileName.size()),
                            static_cast<std::uint32_t>(dir.size()), static_cast<std::uint32_t>(e.version.size())});
    std::transform(fileName.begin(), fileName.end(), std::back_inserter(texts_), AsciiUpperChar);
    std::transform(dir.begin(), dir.end(), std::back_inserter(texts_), AsciiUpperChar);
    texts_.insert(texts_.end(), e.version.begin(), e.version.end());
    slots_[slot] = static_cast<std::uint32_t>(places_.size());
  }
  // The longest run of taken slots, which bounds every probe.
  std::uint32_t run = 0;
  for (size_t i = 0; i < 2 * slots_.size(); ++i) {
    run = slots_[i & (slots_.size() - 1)] != 0 ? run + 1 : 0;
    longestRun_ = std::max(longestRun_, std::min(run, static_cast<std::uint32_t>(slots_.size())));
  }
}

std::optional<std::wstring_view> FileVersionIndex::Find(std::wstring_view fileName, std::wstring_view dir) const {
  if (places_.empty()) return std::nullopt;
  const std::uint32_t found = slots_[Slot(TrimView(fileName), TrimView(dir))];
  if (found == 0) return std::nullopt;
  const Place& place = places_[found - 1];
  return std::wstring_view(texts_.data() + place.text + place.fileNameLength + place.dirLength, place.versionLength);
}

size_t FileVersionIndex::Slot(std::wstring_view fileName, std::wstring_view dir) const {
  const size_t mask = slots_.size() - 1;
  for (size_t slot = PlaceHash(fileName, dir) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t index = slots_[slot];
    if (index == 0 || Holds(places_[index - 1], fileName, dir)) return slot;
  }
}

bool FileVersionIndex::Holds(const Place& place, std::wstring_view fileName, std::wstring_view dir) const {
  const wchar_t* const text = texts_.data() + place.text;
  return EqualFoldingAscii(fileName, std::wstring_view(text, place.fileNameLength)) &&
         EqualFoldingAscii(dir, std::wstring_view(text + place.fileNameLength, place.dirLength));
}

}  // namespace orv::manifest
