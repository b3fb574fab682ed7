// Decides whether a staged file may be installed over the client's file.
#pragma once

#include <string>

#include "job/download_info.h"

namespace orv::job {

class AuthenticityCheck {
 public:
  // `manifestText` is the manifest the job installs from.
  explicit AuthenticityCheck(const std::string& manifestText);
  // True when the staged file of `record` may be installed.
  bool Passes(const TDownFilesInfo& record, const std::wstring& stagedPath) const;
};

}  // namespace orv::job
