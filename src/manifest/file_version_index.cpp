#include "manifest/file_version_index.h"

#include <algorithm>

#include "base/text_rules.h"

namespace orv::manifest {
namespace {

// FNV-1a over the folded name, a separator no text holds, and the folded folder.
size_t PlaceHash(std::wstring_view fileName, std::wstring_view dir) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  const auto add = [&hash](wchar_t c) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 0x100000001B3ull;
  };
  for (const wchar_t c : fileName) add(AsciiUpperChar(c));
  add(L'\0');
  for (const wchar_t c : dir) add(AsciiUpperChar(c));
  return static_cast<size_t>(hash ^ (hash >> 29));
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
