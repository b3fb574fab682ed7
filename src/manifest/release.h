// The release a manifest offers, made once from the fetched bytes. It is what
// every stage of an update works from: selection, download, the check of each
// staged file, and the record stored at the end.
//
// In a verifying build a Release exists only when the manifest's signature
// verifies under a built-in key and its sequence may follow the installed
// release; its files are exactly the entries the signature covers, with their
// six signed values, in signed order. Elements that are not signed take no part.
// A development build that installs unsigned files reads the entries by the
// plain manifest rules instead (an entry any of whose ten elements cannot be
// read is left out).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/xml_reader.h"
#include "manifest/release_trust.h"

namespace orv::manifest {

// One file of a release, trimmed values.
struct ReleaseFile {
  std::wstring fileName;
  std::wstring dir;
  std::wstring version;
  std::wstring downAddress;
  std::optional<std::uint64_t> size;  // absent when the entry gives none
  std::wstring sha256;                // 64 lower-case hexadecimal digits, or empty when the entry gives none
};

// The signed release a local version record holds.
struct InstalledRelease {
  std::uint64_t sequence = 0;
  std::string canonicalText;
};

class Release {
 public:
  // The manifest as received, which becomes the local version record.
  const std::string& ManifestBytes() const { return manifestBytes_; }
  // The text of mainversion as the manifest has it (untrimmed, for the status
  // lines); nullopt when RootNode has no mainversion.
  const std::optional<std::wstring>& MainVersion() const { return mainVersion_; }
  const std::vector<ReleaseFile>& Files() const { return files_; }
  // True when the signature was checked; every file then carries what it must
  // be checked against.
  bool Verified() const { return verified_; }

 private:
  friend struct ReleaseReader;
  std::string manifestBytes_;
  std::optional<std::wstring> mainVersion_;
  std::vector<ReleaseFile> files_;
  bool verified_ = false;
};

struct ReleaseReading {
  std::optional<Release> release;
  std::wstring refusal;  // why there is none, for the diagnostic log; never shown in the status log
};

// Parses `manifestBytes` and, when `trust` verifies, checks the signature and
// the sequence against `installed` (the signed release the local version record
// holds, if any): a release must carry a sequence; it must not be lower than
// the installed one, and may equal it only when it is the same release again;
// where none is installed it must reach trust.minimumSequence.
ReleaseReading ReadRelease(std::string manifestBytes, const ReleaseTrust& trust,
                           const std::optional<InstalledRelease>& installed);

// The signed release that a record's bytes hold, when its signature verifies
// under `trust` and it carries a sequence.
std::optional<InstalledRelease> ReadInstalledRelease(const std::string& recordBytes, const ReleaseTrust& trust);
std::optional<InstalledRelease> ReadInstalledRelease(const xml::Document& record, const ReleaseTrust& trust);

}  // namespace orv::manifest
