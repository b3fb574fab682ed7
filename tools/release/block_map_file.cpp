/*
 * Builds the block map of a file, stores it beside that file and reports the stored map's size and
 * SHA-256. The map is made in memory first, so an unreadable source leaves an earlier map as it
 * was.
 */
#include "release/block_map_file.h"

#include "base/block_map.h"
#include "base/text_rules.h"
#include "win/crypto.h"
#include "win/file_reader.h"
#include "win/whole_file.h"

namespace orv::release {

bool IsBlockMapFileName(std::wstring_view fileName) {
  // The length is compared first, because the subtraction below would wrap around for a name
  // shorter than the suffix.
  return fileName.size() >= kBlockMapSuffix.size() &&
         AsciiUpper(fileName.substr(fileName.size() - kBlockMapSuffix.size())) == AsciiUpper(kBlockMapSuffix);
}

std::optional<std::string> BlockMapOfFile(const std::wstring& path) {
  win::FileReader reader;
  std::wstring error;
  if (!reader.Open(path, error)) return std::nullopt;
  const std::optional<BlockMap> map = BuildBlockMap(reader, ChooseBlockSize(reader.Size()));
  if (!map) return std::nullopt;
  return WriteBlockMap(*map);
}

std::optional<WrittenBlockMap> WriteBlockMapBeside(const std::wstring& path, std::wstring& error) {
  const std::optional<std::string> map = BlockMapOfFile(path);
  if (!map) {
    error = L"cannot read " + path + L" for its block map";
    return std::nullopt;
  }
  const std::wstring mapPath = path + std::wstring(kBlockMapSuffix);
  if (!win::ReplaceWholeFile(mapPath, *map)) {
    error = L"cannot write " + mapPath;
    return std::nullopt;
  }
  // Hashes the bytes just handed to the writer, without reading the file back. When this fails,
  // the new map is already in place.
  const std::optional<std::string> digest = win::Sha256(*map);
  if (!digest) {
    error = L"cannot hash " + mapPath;
    return std::nullopt;
  }
  const std::string hex = win::ToHex(*digest);
  return WrittenBlockMap{map->size(), std::wstring(hex.begin(), hex.end())};
}

}  // namespace orv::release
