// One selected file of an update, and what the download stage made of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::job {

// Another signed form of a file's bytes beside the file: its address (the
// job's BaseUrl followed by the entry's value), size and SHA-256 (lower-case
// hexadecimal).
struct SignedForm {
  std::wstring url;
  std::uint64_t size = 0;
  std::wstring sha256;
};

// A patch that rebuilds the file from an earlier version's, named by that
// version's SHA-256: a zstd patch, or a byte-wise diff (base/diff_patch.h).
struct SignedPatch {
  std::wstring fromSha256;
  SignedForm form;
  bool byteDiff = false;
};

struct DownloadRecord {
  std::wstring fileName;
  std::wstring dir;
  std::wstring version;
  std::wstring downUrl;  // the job's BaseUrl followed directly by the entry's download address
  // What the release says of the file; in a verifying build the staged file
  // must match both before it is installed.
  std::optional<std::uint64_t> size = {};
  std::wstring sha256 = {};  // lower-case hexadecimal, or empty
  // The file's block map, signed in a verified release (see BlockFetch): its
  // address (the job's BaseUrl followed by the entry's blockmap; empty when
  // there is none), its size and its SHA-256 (lower-case hexadecimal).
  std::wstring blockMapUrl = {};
  std::uint64_t blockMapSize = 0;
  std::wstring blockMapSha256 = {};
  // The file compressed whole (zstd), and patches from earlier versions.
  std::optional<SignedForm> compressed = {};
  std::vector<SignedPatch> patches = {};

  // Its path in the installation, as the diagnostic log names it: a base name
  // alone can be many files.
  std::wstring Place() const { return dir + fileName; }
};

using DownloadList = std::vector<DownloadRecord>;

}  // namespace orv::job

namespace orv::win {
class HeldFile;
}

namespace orv::job {

// A record after the download stage: where its file is staged. When this job
// received it, `held` keeps it open, hashed as it was written, for the check
// before the install and for the move into place; otherwise that check holds
// and hashes the file at the path (an earlier job may have left it there).
struct StagedFile {
  DownloadRecord record;
  std::wstring stagedPath;
  std::shared_ptr<win::HeldFile> held = {};
};

using StagedFiles = std::vector<StagedFile>;

}  // namespace orv::job
