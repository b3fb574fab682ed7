// The signed values of an entry that name other forms of its file to fetch:
// its zstd-compressed whole (zst, zstsize, zstsha256: all three or none) and
// zstd patches that rebuild it from earlier versions (patchN, patchNsize,
// patchNsha256, patchNfrom for N = 1, 2, ... with no gap, at most 16, each
// group all four or none), and byte-wise diffs from earlier versions
// (base/diff_patch.h) under diffN, diffNsize, diffNsha256 and diffNfrom,
// numbered the same way on their own. Addresses are joined to the base address as
// downaddress is; patchNfrom is the SHA-256 of the earlier file the patch
// applies to. Updaters that know nothing of them read them as ordinary signed
// elements. Platform-free.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::manifest {

inline constexpr std::wstring_view kZst = L"zst";
inline constexpr std::wstring_view kZstSize = L"zstsize";
inline constexpr std::wstring_view kZstSha256 = L"zstsha256";
inline constexpr std::wstring_view kPatchPrefix = L"patch";  // patchN, patchNsize, patchNsha256, patchNfrom
inline constexpr std::wstring_view kPatchSize = L"size";
inline constexpr std::wstring_view kPatchSha256 = L"sha256";
inline constexpr std::wstring_view kPatchFrom = L"from";
inline constexpr std::wstring_view kDiffPrefix = L"diff";  // diffN, diffNsize, diffNsha256, diffNfrom
inline constexpr std::size_t kMostPatches = 16;

// The file compressed whole with zstd. Texts are views into whatever the
// values were read from; digests are 64 hexadecimal digits.
struct CompressedForm {
  std::wstring_view address;
  std::uint64_t size = 0;
  std::wstring_view sha256;
};

// A patch that rebuilds the file from the earlier file whose SHA-256 is
// `fromSha256` (that file is the patch's reference): a zstd patch, or a
// byte-wise diff.
struct FilePatch {
  std::wstring_view fromSha256;
  std::wstring_view address;
  std::uint64_t size = 0;
  std::wstring_view sha256;
  bool byteDiff = false;
};

// An element of an entry by its name and trimmed text.
using EntryValue = std::pair<std::wstring_view, std::wstring_view>;

// Whether an element of that name is one of these values: zst, zstsize,
// zstsha256, or patch<digits> or diff<digits> with nothing, size, sha256 or
// from after it.
bool IsTransferFormName(std::wstring_view name);

struct TransferFormsReading {
  std::optional<CompressedForm> compressed;
  std::vector<FilePatch> patches;  // the zstd patches in the order of N, then the diffs
  std::wstring problem;            // why the values cannot be used; empty when they can
};

// Reads an entry's values of these names (IsTransferFormName; the first
// element of each name). Anything malformed is a problem: a group not whole,
// a size that is no whole number, a digest that is not 64 hexadecimal digits,
// an address that is empty, a patch number that is 0, written with a leading
// zero, above kMostPatches or after a gap, two patches (or two diffs) from
// the same file.
// Values of other names are not looked at.
TransferFormsReading ReadTransferForms(std::span<const EntryValue> values);

}  // namespace orv::manifest
