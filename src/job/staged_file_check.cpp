#include "job/staged_file_check.h"

#include "win/crypto.h"

namespace orv::job {

bool StagedFileMatches(const DownloadRecord& record, const std::wstring& stagedPath, bool verifying) {
  if (!verifying) return true;
  if (!record.size || record.sha256.size() != 2 * win::kSha256Size) return false;
  const std::optional<win::FileDigest> staged = win::Sha256OfFile(stagedPath);
  if (!staged || staged->size != *record.size) return false;
  const std::string hex = win::ToHex(staged->sha256);
  return std::wstring(hex.begin(), hex.end()) == record.sha256;
}

}  // namespace orv::job
