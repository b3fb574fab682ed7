// Decides whether a staged file may be installed over the client's file: the
// job's manifest must carry a signature that verifies under the built-in key,
// must not be older than the signed release installed, and must give the
// file's size and SHA-256, which the staged file must match. The manifest is
// checked once, when the object is made; each file when it is asked about.
#pragma once

#include <optional>
#include <string>

#include "job/download_info.h"

namespace orv::job {

struct TrustAnchor {
  std::string publicKey;  // raw X then Y; empty when the key setting cannot be read
  bool verifies = true;   // false only in development builds that install unsigned files
};

// The key this updater was built with.
TrustAnchor BuiltInTrustAnchor();

class AuthenticityCheck {
 public:
  // `manifestText` is the manifest the job installs from; the local version
  // record under `appDir` gives the release installed.
  AuthenticityCheck(const std::string& manifestText, const std::wstring& appDir,
                    const TrustAnchor& anchor = BuiltInTrustAnchor());

  // True when the manifest may be believed (or the build checks nothing).
  bool ManifestTrusted() const { return manifestTrusted_; }
  // True when the staged file of `record` may be installed.
  bool Passes(const TDownFilesInfo& record, const std::wstring& stagedPath) const;

 private:
  bool verifies_;
  bool manifestTrusted_ = false;
};

// The length a record's entry gives, when it is a whole number.
std::optional<unsigned long long> AnnouncedSize(const TDownFilesInfo& record);

}  // namespace orv::job
