#include "job/staged_file_check.h"

#include "win/crypto.h"

namespace orv::job {

std::wstring StagedFileMismatch(const DownloadRecord& record, const std::wstring& stagedPath, bool verifying) {
  if (!verifying) return {};
  if (!record.size || record.sha256.size() != 2 * win::kSha256Size) return L"the release gives no size and SHA-256";
  const std::optional<win::FileDigest> staged = win::Sha256OfFile(stagedPath);
  if (!staged) return L"the staged file cannot be read";
  return StagedFileMismatch(record, staged->size, win::ToHex(staged->sha256), verifying);
}

std::wstring StagedFileMismatch(const DownloadRecord& record, std::uint64_t size, const std::string& hex,
                                bool verifying) {
  if (!verifying) return {};
  if (!record.size || record.sha256.size() != 2 * win::kSha256Size) return L"the release gives no size and SHA-256";
  if (size != *record.size) {
    return L"the staged file has " + std::to_wstring(size) + L" bytes, the release says " +
           std::to_wstring(*record.size);
  }
  if (std::wstring(hex.begin(), hex.end()) != record.sha256) {
    return L"the staged file's SHA-256 " + std::wstring(hex.begin(), hex.end()) + L" is not the signed " + record.sha256;
  }
  return {};
}

}  // namespace orv::job
