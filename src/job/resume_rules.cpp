/*
 * Decides from names and lengths alone which files of the resume store go; nothing is deleted
 * here. ResumeStem makes the stem of an entry's names and StemSize reads it back just as strictly,
 * so a name that could not have been made here is refused. ResumeFilesToRemove gathers the files
 * by stem, judges what each stem has, and then fills the cap from the largest down.
 */
#include "job/resume_rules.h"

#include <algorithm>
#include <map>

#include "base/whole_number.h"

namespace orv::job {
namespace {

constexpr std::size_t kDigestDigits = 64;

bool IsLowerHex(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); }

// The size a stem names; nullopt when the text is no stem ResumeStem makes.
std::optional<std::uint64_t> StemSize(std::wstring_view stem) {
  // The 2 stands for the dash and at least one digit; the length is tested first, so that the
  // index after it stays inside the text.
  if (stem.size() < kDigestDigits + 2 || stem[kDigestDigits] != L'-') return std::nullopt;
  if (!std::all_of(stem.begin(), stem.begin() + kDigestDigits, IsLowerHex)) return std::nullopt;
  const std::wstring_view digits = stem.substr(kDigestDigits + 1);
  const std::optional<std::uint64_t> size = ReadWholeNumber(digits);
  // One spelling per size: no leading zeros.
  if (!size || std::to_wstring(*size) != digits) return std::nullopt;
  return size;
}

// What the folder holds under one stem. `size` comes from the name, the optional lengths from the
// files found; an unset one means there is no such file.
struct Entry {
  std::optional<std::uint64_t> keptBytes;  // the .part file's length
  bool validator = false;
  std::optional<std::uint64_t> checkedBytes;  // the .checked file's length
  std::uint64_t size = 0;
};

}  // namespace

std::optional<std::wstring> ResumeStem(std::wstring_view sha256, std::optional<std::uint64_t> size) {
  if (!size || sha256.size() != kDigestDigits || !std::all_of(sha256.begin(), sha256.end(), IsLowerHex)) {
    return std::nullopt;
  }
  return std::wstring(sha256) + L"-" + std::to_wstring(*size);
}

std::vector<std::wstring> ResumeFilesToRemove(const std::vector<ResumeStoreFile>& files,
                                              const std::set<std::wstring>* wanted, std::uint64_t cap) {
  std::vector<std::wstring> remove;
  std::map<std::wstring, Entry> entries;
  for (const ResumeStoreFile& file : files) {
    const std::wstring_view name = file.name;
    const bool part = name.ends_with(kKeptBytesSuffix);
    const bool validator = name.ends_with(kValidatorSuffix);
    const bool checked = name.ends_with(kCheckedSuffix);
    // Without a known suffix the whole name stays as the stem, but it is never parsed: `size` is
    // then empty and the file goes.
    const std::wstring_view stem = name.substr(
        0, name.size() - (part        ? kKeptBytesSuffix.size()
                          : validator ? kValidatorSuffix.size()
                          : checked   ? kCheckedSuffix.size()
                                      : 0));
    const std::optional<std::uint64_t> size = (part || validator || checked) ? StemSize(stem) : std::nullopt;
    if (!size) {
      remove.push_back(file.name);
      continue;
    }
    Entry& entry = entries[std::wstring(stem)];
    entry.size = *size;
    if (part) entry.keptBytes = file.bytes;
    if (validator) entry.validator = true;
    if (checked) entry.checkedBytes = file.bytes;
  }

  // What stays before the cap is applied, largest first: kept parts (by
  // their stem) and checked files (by their name).
  std::vector<std::pair<std::uint64_t, std::wstring>> staying;
  // Keys of what goes: a bare stem stands for the .part and .validator pair, a stem with .checked
  // for the checked file. So one can go while the other, of the same stem, stays.
  std::set<std::wstring> going;
  for (const auto& [stem, entry] : entries) {
    const bool unwanted = wanted && !wanted->contains(stem);
    if (entry.checkedBytes) {
      if (unwanted || *entry.checkedBytes != entry.size) {
        going.insert(stem + std::wstring(kCheckedSuffix));
      } else {
        staying.emplace_back(*entry.checkedBytes, stem + std::wstring(kCheckedSuffix));
      }
    }
    // A stem with nothing but a checked file has no pair to judge.
    if (!entry.keptBytes && !entry.validator) continue;
    const bool whole = entry.keptBytes && entry.validator && *entry.keptBytes > 0 && *entry.keptBytes < entry.size;
    if (!whole || unwanted) {
      going.insert(stem);
    } else {
      staying.emplace_back(*entry.keptBytes, stem);
    }
  }
  // Equal lengths are ordered by key, so the choice does not depend on the order of the listing.
  std::sort(staying.begin(), staying.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::uint64_t total = 0;
  for (const auto& [bytes, key] : staying) {
    // `total` never passes `cap`, so the subtraction cannot wrap, as a sum of the two might. One
    // that does not fit is passed over and smaller ones are still tried: with a cap of 100 and 70,
    // 50 and 30 bytes, 70 stays, 50 goes and 30 stays.
    if (bytes <= cap - total) {
      total += bytes;
    } else {
      going.insert(key);
    }
  }

  // Names refused in the first loop are not added twice: `going` has only keys made from stems
  // that could be read.
  for (const ResumeStoreFile& file : files) {
    const std::wstring_view name = file.name;
    if (name.ends_with(kCheckedSuffix)) {
      if (going.contains(file.name)) remove.push_back(file.name);
      continue;
    }
    for (const std::wstring_view suffix : {kKeptBytesSuffix, kValidatorSuffix}) {
      if (name.ends_with(suffix) && going.contains(std::wstring(name.substr(0, name.size() - suffix.size())))) {
        remove.push_back(file.name);
      }
    }
  }
  return remove;
}

}  // namespace orv::job
