// The rules of the resume store, the folder in the updater's own folder that
// keeps the bytes of broken transfers of signed entries. Platform-free.
//
// An entry is two files named after what the release signs, never after
// anything a server sends: "<sha256>-<size>.part", the first bytes of the
// file, and "<sha256>-<size>.validator", the validator of the answer that
// sent them. Only an entry with both files, and fewer bytes than its size,
// can be continued. A third kind, "<sha256>-<size>.checked", is a whole file
// that was fetched and matched the release, kept for the next run when a job
// ended before its install; it is hashed again before it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orv::job {

// The most bytes the store keeps: 2 GiB. It only ever holds entries of the
// release being downloaded, each smaller than its file, so it stays below the
// release's size as well; the cap bounds what a very large release may leave.
inline constexpr std::uint64_t kResumeStoreCap = std::uint64_t{2} << 30;

// Smaller files go without the store: continuing them saves next to nothing,
// and its two files would cost every one of many small files a little.
inline constexpr std::uint64_t kResumeMinimumSize = std::uint64_t{1} << 20;

inline constexpr std::wstring_view kKeptBytesSuffix = L".part";
inline constexpr std::wstring_view kValidatorSuffix = L".validator";
inline constexpr std::wstring_view kCheckedSuffix = L".checked";

// "<sha256>-<size>", the stem of an entry's file names; nullopt unless
// `sha256` is 64 lower-case hexadecimal digits and the size is given.
std::optional<std::wstring> ResumeStem(std::wstring_view sha256, std::optional<std::uint64_t> size);

// One file found in the store's folder.
struct ResumeStoreFile {
  std::wstring name;
  std::uint64_t bytes = 0;
};

// The names of the store's files to remove: every file that is not one of an
// entry's two or a checked file; both files of an entry that is not whole (one
// file missing, no bytes kept, or as many as its size or more); a checked file
// of another length than its size; both files of an entry, and a checked file,
// whose stem is not in `wanted` (when given: the entries of the release being
// downloaded). Of the rest, the entries and checked files with the most bytes
// stay as long as they fit under `cap` together, since they save the most
// transfer; the others go.
std::vector<std::wstring> ResumeFilesToRemove(const std::vector<ResumeStoreFile>& files,
                                              const std::set<std::wstring>* wanted, std::uint64_t cap);

}  // namespace orv::job
