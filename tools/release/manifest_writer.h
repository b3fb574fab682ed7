// The text of a release manifest as orv-release writes it: UTF-8 with a
// declaration, CRLF line ends, every entry with the same elements in the same
// order, and no signature (signing places it afterwards).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/retired_files.h"

namespace orv::release {

// A patch that rebuilds the file from the earlier file of SHA-256 `from`: a
// zstd patch (patchN), or a byte-wise diff (diffN).
struct ReleasePatch {
  std::wstring address;
  unsigned long long size = 0;
  std::wstring sha256;  // lower-case hexadecimal
  std::wstring from;    // lower-case hexadecimal
  bool byteDiff = false;
};

struct ReleaseEntry {
  std::wstring fileName;
  std::wstring dir;
  std::wstring version;
  std::wstring downAddress;
  unsigned long long size = 0;
  std::wstring sha256;  // lower-case hexadecimal
  // The file's block map (block_map_file.h); no elements when the address is empty.
  std::wstring blockMap = {};
  unsigned long long blockMapSize = 0;
  std::wstring blockMapSha256 = {};
  // The file compressed whole (compressed_forms.h); no elements when the address is empty.
  std::wstring zst = {};
  unsigned long long zstSize = 0;
  std::wstring zstSha256 = {};
  std::vector<ReleasePatch> patches = {};  // patch1, patch2, ... and diff1, diff2, ... in this order
};

// The updater's own release: entries whose dir is relative to the updater's
// folder (empty for its executable, "language\" for its language files).
struct UpdaterSection {
  std::wstring version;
  std::vector<ReleaseEntry> files;
};

struct ReleaseManifest {
  std::wstring mainVersion;
  unsigned long long sequence = 1;
  std::vector<ReleaseEntry> entries;
  std::optional<std::wstring> expires = {};  // "YYYY-MM-DDTHH:MM:SSZ"
  std::optional<UpdaterSection> updater = {};
  std::vector<manifest::RetiredFile> retired = {};  // after Struct, one `retired` value each
};

std::string WriteManifestXml(const ReleaseManifest& release);

// `text` with &, <, >, " and ' written as references.
std::wstring EscapeXml(std::wstring_view text);

}  // namespace orv::release
