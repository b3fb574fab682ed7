// The block maps orv-release writes beside the large files of a release.
//
// A file of kBlockMapThreshold bytes or more gets its map as "<file name>.orv-
// blockmap" in the same folder. Beside the file, so that it is published with
// it and its address is the file's address plus the suffix; under a suffix of
// the tool's own, so that no file of a release is taken for a map: every
// file whose name ends so is the tool's, never an entry of a release.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::release {

inline constexpr std::wstring_view kBlockMapSuffix = L".orv-blockmap";
inline constexpr std::uint64_t kBlockMapThreshold = 1 << 20;

// True for a name ending in kBlockMapSuffix (ASCII letters in any case).
bool IsBlockMapFileName(std::wstring_view fileName);

struct WrittenBlockMap {
  std::uint64_t size = 0;
  std::wstring sha256;  // lower-case hexadecimal
};

// The stored block map of the file at `path` (see base/block_map.h), with the
// block size ChooseBlockSize gives; nullopt when the file cannot be read.
std::optional<std::string> BlockMapOfFile(const std::wstring& path);

// Writes the map of the file at `path` to `path` + kBlockMapSuffix (replacing
// one there); nullopt with `error` set when the file cannot be read or the map
// cannot be written.
std::optional<WrittenBlockMap> WriteBlockMapBeside(const std::wstring& path, std::wstring& error);

}  // namespace orv::release
