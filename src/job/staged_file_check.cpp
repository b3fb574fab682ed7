/*
 * Decides which staged files may go over the client's own. InstalledAtItsPlace drops records that
 * a later one supersedes; for the rest, HoldAndCheckStagedFile makes sure the file is held, then
 * has StagedFileMismatch compare the held size and digest with the record. An empty string means
 * the file passes.
 */
#include "job/staged_file_check.h"

#include <unordered_map>

#include "base/text_rules.h"
#include "win/crypto.h"
#include "win/held_file.h"

namespace orv::job {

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

std::wstring HoldAndCheckStagedFile(StagedFile& file, bool verifying, bool* wrong) {
  if (wrong) *wrong = false;
  // A hold that already has its digest is reused. Otherwise file.held changes only once HoldWhole
  // succeeds, so a failure here leaves it as it was and *wrong false.
  if (!file.held || !file.held->Sha256Hex()) {
    auto held = std::make_shared<win::HeldFile>(file.stagedPath);
    std::wstring error;
    if (!held->HoldWhole(error)) return L"not staged (" + error + L")";
    file.held = std::move(held);
  }
  std::wstring mismatch = StagedFileMismatch(file.record, file.held->Size(), *file.held->Sha256Hex(), verifying);
  if (wrong) *wrong = !mismatch.empty();
  return mismatch;
}

std::vector<bool> InstalledAtItsPlace(const StagedFiles& staged) {
  std::vector<bool> installed(staged.size(), true);
  std::unordered_map<std::wstring, size_t> latest;
  latest.reserve(staged.size());
  for (size_t i = 0; i < staged.size(); ++i) {
    // With one place at indexes 0, 2 and 5, index 2 clears 0 and 5 clears 2, so 5 alone stays
    // true.
    const auto [place, first] = latest.try_emplace(AsciiUpper(staged[i].record.dir + staged[i].record.fileName), i);
    if (!first) {
      installed[place->second] = false;
      place->second = i;
    }
  }
  return installed;
}

}  // namespace orv::job
