/*
 * Hashes each found file and builds its manifest entry, one entry per file in the same order. Size
 * and digest come from a single call to Sha256OfFile, and the digest also goes into the version
 * lookup. Large files additionally get a block map when the output is to be written. The first
 * file that fails ends the whole run with a reason in `error`.
 */
#include "release/release_entries.h"

#include "release/block_map_file.h"
#include "release/file_version.h"
#include "win/crypto.h"

namespace orv::release {

// Reads the source characters once, so the "%" of an inserted escape is not encoded again:
// lang\50%#.txt becomes lang/50%25%23.txt. The prefix is copied unchanged and must already be a
// valid address.
std::wstring DownAddress(std::wstring_view prefix, std::wstring_view dir, std::wstring_view fileName) {
  std::wstring address(prefix);
  for (const wchar_t c : std::wstring(dir) + std::wstring(fileName)) {
    switch (c) {
      case L'\\': address += L'/'; break;
      case L'%': address += L"%25"; break;
      case L'#': address += L"%23"; break;
      case L'?': address += L"%3F"; break;
      default: address += c;
    }
  }
  return address;
}

std::optional<std::vector<ReleaseEntry>> DescribeReleaseFiles(const std::vector<FoundFile>& files,
                                                              std::wstring_view prefix, std::wstring& error,
                                                              FormsOutput output) {
  std::vector<ReleaseEntry> entries;
  entries.reserve(files.size());
  for (const FoundFile& file : files) {
    const std::optional<win::FileDigest> digest = win::Sha256OfFile(file.path);
    if (!digest) {
      error = L"cannot read " + file.path;
      return std::nullopt;
    }
    const std::string hex = win::ToHex(digest->sha256);
    // The values are positional and must follow the order of ReleaseEntry's members.
    ReleaseEntry& entry =
        entries.emplace_back(ReleaseEntry{file.fileName, file.dir, ReleaseVersion(file.path, file.fileName, hex),
                                          DownAddress(prefix, file.dir, file.fileName), digest->size,
                                          std::wstring(hex.begin(), hex.end())});
    if (output == FormsOutput::kWrite && digest->size >= kBlockMapThreshold) {
      const std::optional<WrittenBlockMap> map = WriteBlockMapBeside(file.path, error);
      if (!map) return std::nullopt;
      // The suffix joins the file name before encoding, so the map's address matches the file's
      // own up to the suffix.
      entry.blockMap = DownAddress(prefix, file.dir, file.fileName + std::wstring(kBlockMapSuffix));
      entry.blockMapSize = map->size;
      entry.blockMapSha256 = map->sha256;
    }
  }
  return entries;
}

}  // namespace orv::release
