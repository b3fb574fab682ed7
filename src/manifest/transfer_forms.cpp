/*
 * Reads the other fetchable forms of a file from an entry's values, and refuses the whole set when
 * one part is malformed. ReadTransferForms takes the compressed form first, then runs
 * ReadNumberedPatches once for zstd patches and once for diffs, both appending to the same list.
 * ReadGroup holds the checks that a compressed form and a patch share. Problems travel as text,
 * with empty meaning none, and a refusal leaves no half-read forms in the result.
 */
#include "manifest/transfer_forms.h"

#include <algorithm>
#include <array>

#include "base/whole_number.h"

namespace orv::manifest {
namespace {

bool IsHexDigest(std::wstring_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](wchar_t c) {
           return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
         });
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Setting bit 0x20 folds A-F to a-f and leaves the digits 0-9 as they are, since they already have
// it. That holds for hexadecimal digits only, so both digests must have passed IsHexDigest.
bool SameDigest(std::wstring_view a, std::wstring_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](wchar_t x, wchar_t y) { return (x | 0x20) == (y | 0x20); });
}

// The number and the rest of a name patch<digits><rest>; nullopt for a name
// not of that shape.
struct PatchName {
  std::wstring_view digits;
  std::wstring_view rest;
};
// Takes as many digits as there are: `patch12size` splits into `12` and `size`, while `patchfrom`
// has no digit and gives nullopt.
std::optional<PatchName> SplitPatchName(std::wstring_view name, std::wstring_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::wstring_view tail = name.substr(prefix.size());
  std::size_t digits = 0;
  while (digits < tail.size() && IsDigit(tail[digits])) ++digits;
  if (digits == 0) return std::nullopt;
  return PatchName{tail.substr(0, digits), tail.substr(digits)};
}

// The value of `name` among `values`: the first one; empty when none.
std::wstring_view ValueOf(std::span<const EntryValue> values, std::wstring_view name) {
  // A missing element and an empty one look the same to callers. If the first of two equal names
  // is empty, the second is not consulted.
  for (const EntryValue& value : values) {
    if (value.first == name) return value.second;
  }
  return {};
}

// Reads one group: all empty is none; else address, size and digest must be
// there and well formed. `names` for the problem text.
std::wstring ReadGroup(std::wstring_view address, std::wstring_view size, std::wstring_view sha256,
                       const std::wstring& group, const std::wstring& sizeName, const std::wstring& digestName,
                       std::uint64_t& bytes) {
  // Callers deal with a wholly empty group themselves, so a blank here means the group is
  // incomplete.
  if (address.empty() || size.empty() || sha256.empty()) return group + L" go together: all or none";
  const std::optional<std::uint64_t> number = ReadWholeNumber(size);
  if (!number) return sizeName + L" is not a whole number below 2^50";
  if (!IsHexDigest(sha256)) return digestName + L" is not 64 hexadecimal digits";
  bytes = *number;
  return {};
}

}  // namespace

// The number may have any length or value: `patch99` counts as a transfer form name here and is
// refused later, when the numbers are read, instead of being passed over.
bool IsTransferFormName(std::wstring_view name) {
  if (name == kZst || name == kZstSize || name == kZstSha256) return true;
  for (const std::wstring_view prefix : {kPatchPrefix, kDiffPrefix}) {
    const std::optional<PatchName> patch = SplitPatchName(name, prefix);
    if (patch && (patch->rest.empty() || patch->rest == kPatchSize || patch->rest == kPatchSha256 ||
                  patch->rest == kPatchFrom)) {
      return true;
    }
  }
  return false;
}

namespace {

// The groups <prefix>N...: numbered 1, 2, ... without a gap, at most
// kMostPatches, each whole; appended to `patches`. The problem, or empty.
std::wstring ReadNumberedPatches(std::span<const EntryValue> values, std::wstring_view prefix, bool byteDiff,
                                 std::vector<FilePatch>& patches) {
  std::size_t highest = 0;
  // Indexed by patch number, so slot 0 stays unused.
  std::array<bool, kMostPatches + 1> numbered{};
  for (const EntryValue& value : values) {
    const std::wstring_view name = value.first;
    if (!IsTransferFormName(name)) continue;
    const std::optional<PatchName> patch = SplitPatchName(name, prefix);
    if (!patch) continue;
    // Limiting the number to two digits before converting it keeps a long one from overflowing.
    // `patch0`, `patch01` and `patch100` stop here; `patch17` passes and is caught by the
    // comparison with kMostPatches.
    if (patch->digits.front() == L'0' || patch->digits.size() > 2) {
      return L"the element " + std::wstring(name) + L" numbers its patch other than 1 to " +
             std::to_wstring(kMostPatches);
    }
    const std::size_t n = patch->digits.size() == 1 ? patch->digits[0] - L'0'
                                                    : (patch->digits[0] - L'0') * 10 + (patch->digits[1] - L'0');
    if (n > kMostPatches) {
      return L"the element " + std::wstring(name) + L" numbers its patch other than 1 to " +
             std::to_wstring(kMostPatches);
    }
    // Any member of a group claims its number, so a lone `patch2size` is reported as an incomplete
    // group, not ignored.
    numbered[n] = true;
    highest = std::max(highest, n);
  }
  // Where this call's own patches begin; the search for a repeated source file starts here, so a
  // diff is compared with diffs only.
  const std::size_t first = patches.size();
  for (std::size_t n = 1; n <= highest; ++n) {
    const std::wstring patch = std::wstring(prefix) + std::to_wstring(n);
    // With only 1 and 3 present, highest is 3 and the loop stops at 2.
    if (!numbered[n]) return L"the patches are not numbered 1, 2, ... without a gap: " + patch + L" is missing";
    FilePatch file{ValueOf(values, patch + std::wstring(kPatchFrom)), ValueOf(values, patch), 0,
                   ValueOf(values, patch + std::wstring(kPatchSha256)), byteDiff};
    const std::wstring_view size = ValueOf(values, patch + std::wstring(kPatchSize));
    if (file.address.empty() && size.empty() && file.sha256.empty() && file.fromSha256.empty()) {
      return L"the patches are not numbered 1, 2, ... without a gap: " + patch + L" is empty";
    }
    const std::wstring group = patch + L", " + patch + L"size, " + patch + L"sha256 and " + patch + L"from";
    if (file.fromSha256.empty()) return group + L" go together: all or none";
    std::wstring problem = ReadGroup(file.address, size, file.sha256, group, patch + L"size", patch + L"sha256", file.size);
    if (!problem.empty()) return problem;
    // Must come before the comparison below, which relies on both sides being hexadecimal.
    if (!IsHexDigest(file.fromSha256)) return patch + L"from is not 64 hexadecimal digits";
    // A diff and a zstd patch from the same file are two ways, not a mistake.
    for (std::size_t i = first; i < patches.size(); ++i) {
      if (SameDigest(patches[i].fromSha256, file.fromSha256)) {
        return patch + L"from names a file an earlier patch of the entry applies to already";
      }
    }
    patches.push_back(file);
  }
  return {};
}

}  // namespace

TransferFormsReading ReadTransferForms(std::span<const EntryValue> values) {
  TransferFormsReading reading;
  // Clears whatever was read so far before setting the problem, so a bad diff also drops a
  // compressed form and patches that were well formed.
  const auto refuse = [&reading](std::wstring why) {
    reading = {};
    reading.problem = std::move(why);
    return reading;
  };
  const std::wstring_view zst = ValueOf(values, kZst), zstSize = ValueOf(values, kZstSize),
                          zstSha256 = ValueOf(values, kZstSha256);
  // Elements that are present but all empty mean no compressed form, whereas an all-empty numbered
  // patch is a problem.
  if (!zst.empty() || !zstSize.empty() || !zstSha256.empty()) {
    CompressedForm form{zst, 0, zstSha256};
    std::wstring problem = ReadGroup(zst, zstSize, zstSha256, L"zst, zstsize and zstsha256", L"zstsize", L"zstsha256", form.size);
    if (!problem.empty()) return refuse(std::move(problem));
    reading.compressed = form;
  }
  for (const auto& [prefix, byteDiff] : {std::pair{kPatchPrefix, false}, std::pair{kDiffPrefix, true}}) {
    std::wstring problem = ReadNumberedPatches(values, prefix, byteDiff, reading.patches);
    if (!problem.empty()) return refuse(std::move(problem));
  }
  return reading;
}

}  // namespace orv::manifest
