// The resume store on disk (rules in resume_rules.h): the folder Resume\ in
// the updater's own folder, which the staging folder's deletion never
// touches. Only a build that verifies releases uses it, and only for entries
// whose size and SHA-256 the release signs: without a digest nothing may be
// joined. Worker threads (the update job), one job at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "job/download_record.h"
#include "job/resume_rules.h"
#include "win/held_file.h"
#include "win/http_client.h"

namespace orv::job {

// "<appDir>Resume\"; `appDir` ends with its separator.
std::wstring ResumeStoreFolder(const std::wstring& appDir);

// At a job's end: the store's folder goes when nothing is left in it (a
// transfer made it for a part that then completed).
void RemoveResumeStoreIfEmpty(const std::wstring& appDir);

// Removes the store's files that ResumeFilesToRemove names; returns their
// names. Sub-folders and a missing folder are left alone.
std::vector<std::wstring> TidyResumeStore(const std::wstring& folder, const std::set<std::wstring>* wanted,
                                          std::uint64_t cap = kResumeStoreCap);

// At the start of a download stage: keeps only entries of `downloads`, within
// the cap, and notes what went in the diagnostic log.
void TidyResumeStoreFor(const std::wstring& appDir, const DownloadList& downloads);

// A staged file that matched the release (its size and SHA-256, as hashed
// when it was written), kept for the next run as "<stem>.checked": moved
// there through its handle. Does nothing for a file that does not match, is
// no longer at `stagedPath`, or has no stem. Returns whether it was kept.
bool KeepCheckedFile(const std::wstring& appDir, const DownloadRecord& record, win::HeldFile& held,
                     const std::wstring& stagedPath);

// The checked file an earlier run kept for `record`, held and hashed again:
// given only when it still has the release's size and SHA-256 (a file that
// does not is deleted). Null when there is none.
std::shared_ptr<win::HeldFile> TakeCheckedFile(const std::wstring& appDir, const DownloadRecord& record);
// Whether an earlier run kept a checked file for `record` (not yet checked again).
bool HasCheckedFile(const std::wstring& appDir, const DownloadRecord& record);

// Keeps every staged file that matched the release when it goes out of scope
// undismissed: the job ended before its install (a stop, the user's "否", a
// client that does not close).
class CheckedFilesKeeper {
 public:
  CheckedFilesKeeper(std::wstring appDir, const StagedFiles& staged, bool verifying)
      : appDir_(std::move(appDir)), staged_(staged), verifying_(verifying) {}
  ~CheckedFilesKeeper();
  CheckedFilesKeeper(const CheckedFilesKeeper&) = delete;
  CheckedFilesKeeper& operator=(const CheckedFilesKeeper&) = delete;
  // The files were installed.
  void Dismiss() { dismissed_ = true; }

 private:
  std::wstring appDir_;
  const StagedFiles& staged_;
  bool verifying_;
  bool dismissed_ = false;
};

// One signed entry's transfer through the store. Its body goes into the
// entry's .part file, held (win::HeldFile: hashed as written, nobody else
// may write it) from before the request until the file is installed or let go.
// Bytes kept from an earlier transfer, with their validator, are offered to
// the server for continuing (HttpClient::GetRest). A body from the start
// first empties the file, then stores its answer's validator, before its
// first byte: whenever the updater ends, even killed, the .part file holds a
// beginning of the file its validator names, or there is no validator.
class KeptTransfer : public win::HttpBodySink {
  struct Key {};

 public:
  // nullptr, with nothing changed, when the record has no stem (no size or
  // digest), is smaller than kResumeMinimumSize, or the store's file cannot
  // be made or held; the caller then transfers as if there were no store.
  static std::unique_ptr<KeptTransfer> Begin(const std::wstring& folder, const DownloadRecord& record);

  // Through Begin only.
  KeptTransfer(Key, std::wstring folder, std::wstring stem, std::shared_ptr<win::HeldFile> held)
      : folder_(std::move(folder)), stem_(std::move(stem)), held_(std::move(held)) {}
  KeptTransfer(const KeptTransfer&) = delete;
  KeptTransfer& operator=(const KeptTransfer&) = delete;

  const std::shared_ptr<win::HeldFile>& Held() const { return held_; }
  // For GetRest: bytes 0 when nothing can be continued.
  const win::HttpHeldPart& Part() const { return part_; }

  void AnswerValidator(const std::wstring& validator) override { validator_ = validator; }
  bool Open(std::int64_t announced, std::wstring& error) override;
  bool Continue(std::int64_t from, std::int64_t announced, std::wstring& error) override;
  bool Write(const char* data, std::size_t size, std::wstring& error) override;
  // Once the body is whole the validator goes: the file is moved out next.
  bool Commit(std::wstring& error) override;

  // After a broken transfer: the bytes stay, with the validator of the answer
  // that sent them, and the store is held to its cap; without a validator
  // they go, since they could never be continued. Returns how many are kept.
  std::uint64_t Keep();
  // After a refused transfer: the bytes and the validator go.
  void Drop();

 private:
  std::wstring ValidatorPath() const { return folder_ + stem_ + std::wstring(kValidatorSuffix); }
  std::wstring PartPath() const { return folder_ + stem_ + std::wstring(kKeptBytesSuffix); }

  std::wstring folder_;
  std::wstring stem_;
  std::shared_ptr<win::HeldFile> held_;
  win::HttpHeldPart part_;
  std::wstring validator_;  // of the answer whose body is being received
  bool began_ = false;
};

}  // namespace orv::job
