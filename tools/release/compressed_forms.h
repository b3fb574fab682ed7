// The compressed forms orv-release writes beside a release's files: each
// file compressed whole ("<file>.zst", where that saves bytes) and zstd
// patches from the versions earlier releases held ("<file>.<SHA-256 of the
// earlier file>.zstpatch", where a patch is smaller than the compressed
// whole), or, where it is smaller still, a byte-wise diff from that version
// ("<file>.<SHA-256 of the earlier file>.orvdiff", diff_patch_maker.h). The files are the tool's own, never entries, where they stand
// beside the file they are named after: "X.zst" beside X, and
// "X.<64 hexadecimal digits>.zstpatch" or ".orvdiff" beside X; other names ending so are
// files of the release like any other.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release/manifest_writer.h"
#include "release/release_entries.h"
#include "release/release_folder.h"

namespace orv::release {

inline constexpr std::wstring_view kZstSuffix = L".zst";
inline constexpr std::wstring_view kPatchSuffix = L".zstpatch";
inline constexpr std::wstring_view kDiffSuffix = L".orvdiff";

// "<fileName>.<fromSha256>.zstpatch".
std::wstring PatchFileName(std::wstring_view fileName, std::wstring_view fromSha256);
// "<fileName>.<fromSha256>.orvdiff".
std::wstring DiffFileName(std::wstring_view fileName, std::wstring_view fromSha256);

// True for a file this tool writes (see above); `path` is the file's full path.
bool IsCompressedFormFile(std::wstring_view fileName, const std::wstring& path);

// Compresses every file of `files` (whose entries are `entries`, in the same
// order) and, from each folder of `earlierRoots` (earlier releases laid out
// as installed, the most recent first) that holds an earlier version of a
// file, makes a zstd patch and a byte-wise diff and keeps the smaller;
// writes what saves bytes beside the file and fills the
// entries' values (addresses from `prefix` as downaddress); a stale
// "<file>.zst" that no longer saves bytes is left alone with a note. Uses every core, shows its
// progress on the console, and adds a line to `notes` for each changed file
// that got no patch, with the reason. False with `error` when a file cannot
// be read or written. kMeasureOnly fills the entries' sizes alike and writes
// nothing.
bool WriteCompressedForms(const std::vector<FoundFile>& files, std::vector<ReleaseEntry>& entries,
                          std::wstring_view prefix, const std::vector<std::wstring>& earlierRoots,
                          std::vector<std::wstring>& notes, std::wstring& error,
                          FormsOutput output = FormsOutput::kWrite);

}  // namespace orv::release
