// Files a release no longer holds. The publisher's tool lists, for each file
// the previous release shipped and the new one lacks, the version it retires,
// as RootNode values of their own:
//
//   <retired>SHA256 DIR\FILENAME</retired>
//
// the retired version's SHA-256 (64 hexadecimal digits), one space, and the
// file's place relative to the installation, written as an entry's dir and
// filename joined (the file name holds no separator). A file retired in more
// than one version has a value for each. Being a value of RootNode, it is
// signed like every other, and an updater that knows nothing of it passes it
// by. Platform-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv::manifest {

inline constexpr std::wstring_view kRetired = L"retired";

struct RetiredFile {
  std::wstring fileName;
  std::wstring dir;     // empty, or ending in "\" or "/", as an entry's dir
  std::wstring sha256;  // lower-case hexadecimal
  bool operator==(const RetiredFile&) const = default;
};

// The value read, trimmed; nullopt when it is not a digest, one space and a
// place with a file name. Whether the place may be touched is the updater's
// judgement (MayRetire), not the reading's.
std::optional<RetiredFile> ReadRetiredValue(std::wstring_view value);

// The value a retired file is written as (digest written lower-case).
std::wstring FormatRetiredValue(std::wstring_view dir, std::wstring_view fileName, std::wstring_view sha256);

// The first component of the client's own data folder, which an update never
// touches.
inline constexpr std::wstring_view kClientDataFolder = L"OrvData";

// True when the updater may remove `fileName` in `dir` for a release that
// retires it: a place inside the installation (IsPlaceInside: not in the
// updater's folder, not the version record), not the updater's executable,
// and not in the client's data folder.
bool MayRetire(std::wstring_view fileName, std::wstring_view dir, std::wstring_view updaterFolder);

}  // namespace orv::manifest
