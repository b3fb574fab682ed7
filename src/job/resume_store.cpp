/*
 * Keeps the resume store on disk, by the rules of resume_rules. A KeptTransfer writes a download
 * straight into the store: Begin looks for bytes to go on from, Open starts afresh or Continue
 * appends, Write adds, and Commit, Keep or Drop ends it. Whole files that match their record take
 * another way: KeepCheckedFile moves them in from staging and TakeCheckedFile hands them out after
 * hashing them again. Tidying removes what can no longer serve, and an entry counts as continuable
 * just while its bytes and its validator are both there.
 */
#include "job/resume_store.h"

#include <windows.h>

#include "base/byte_range.h"
#include "base/text_rules.h"
#include "base/utf.h"
#include "win/diagnostic_log.h"
#include "win/file_operations.h"
#include "win/handle.h"
#include "win/held_tree.h"
#include "win/reparse_check.h"
#include "win/whole_file.h"

namespace orv::job {
namespace {

// `folder` must end in a backslash, since the pattern is appended to it as it is. A folder that is
// missing or cannot be read gives an empty list.
std::vector<ResumeStoreFile> ListFiles(const std::wstring& folder) {
  std::vector<ResumeStoreFile> files;
  WIN32_FIND_DATAW found{};
  const win::FindHandle search(::FindFirstFileW((folder + L"*").c_str(), &found));
  if (!search) return files;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301 bytes. The widening
    // must come before the shift.
    const std::uint64_t bytes = (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
    files.push_back({found.cFileName, bytes});
  } while (::FindNextFileW(search.Get(), &found));
  return files;
}

// The validator kept beside an entry's bytes; empty when there is none that may be sent.
std::wstring ReadValidator(const std::wstring& path) {
  // The text goes back to a server in a later request, so a file that is too long, not UTF-8 or
  // not usable as a validator counts as none, and the transfer starts from its beginning.
  const std::optional<std::string> bytes = win::ReadWholeFile(path);
  if (!bytes || bytes->size() > kMaxValidatorLength) return std::wstring();
  const std::optional<std::wstring> text = DecodeUtf8(*bytes);
  return text && IsUsableValidator(*text) ? *text : std::wstring();
}

}  // namespace

// `appDir` must end in a backslash; the result does too, and the callers append file names to it
// directly.
std::wstring ResumeStoreFolder(const std::wstring& appDir) { return appDir + L"Resume\\"; }

void RemoveResumeStoreIfEmpty(const std::wstring& appDir) {
  // Only an empty folder can be removed: one that holds anything stays.
  ::RemoveDirectoryW(ResumeStoreFolder(appDir).c_str());
}

std::vector<std::wstring> TidyResumeStore(const std::wstring& folder, const std::set<std::wstring>* wanted,
                                          std::uint64_t cap) {
  std::vector<std::wstring> removed;
  const std::wstring root = win::ReparseCheckRoot();
  // No root is set, so there are no links to check for and plain paths will do.
  if (root.empty()) {
    for (const std::wstring& name : ResumeFilesToRemove(ListFiles(folder), wanted, cap)) {
      // A name is reported when its file has really gone; one that cannot be deleted stays for a
      // later tidying.
      if (::DeleteFileW((folder + name).c_str())) removed.push_back(name);
    }
    return removed;
  }
  // With administrator rights the store is listed and tidied through its
  // held folder: a store that is a link, or lies past one, is not touched.
  win::HeldTree tree;
  std::wstring error;
  const std::shared_ptr<win::HeldFolder> store =
      tree.HoldRoot(root, error) ? tree.Hold(folder, error) : nullptr;
  if (!store) {
    if (!error.empty()) win::LogEvent(L"[resume] the resume store is not tidied: " + error);
    return removed;
  }
  std::vector<ResumeStoreFile> files;
  store->List([&files](std::wstring_view name, DWORD attributes, std::uint64_t bytes) {
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back({std::wstring(name), bytes});
  });
  // Listing and removal both go through `store`, by bare name, so the path is not walked again
  // between them.
  for (const std::wstring& name : ResumeFilesToRemove(files, wanted, cap)) {
    if (store->RemoveFile(name, error)) removed.push_back(name);
  }
  return removed;
}

namespace {

// Empty when the store may be used; otherwise why not (with administrator
// rights, a store that is a link or lies past one), noted in the log.
bool StoreLeadsElsewhere(const std::wstring& appDir, const std::wstring& fileName) {
  // The made-up file name x makes the store folder itself one of the folders on the way, so that
  // it is checked too.
  const std::wstring way = win::ReparsePointOnTheWay(ResumeStoreFolder(appDir) + L"x");
  if (way.empty()) return false;
  win::LogEvent(L"[resume] " + fileName + L": the resume store is not used: " + way);
  return true;
}

}  // namespace

// The set is handed over even when it is empty: a list without usable records then empties the
// store, whereas a null set would spare every whole entry under the cap.
void TidyResumeStoreFor(const std::wstring& appDir, const DownloadList& downloads) {
  std::set<std::wstring> wanted;
  for (const DownloadRecord& record : downloads) {
    if (const std::optional<std::wstring> stem = ResumeStem(record.sha256, record.size)) wanted.insert(*stem);
    // The file's other signed forms are kept under their own digests.
    if (record.compressed) {
      if (const auto stem = ResumeStem(record.compressed->sha256, record.compressed->size)) wanted.insert(*stem);
    }
    for (const SignedPatch& patch : record.patches) {
      if (const auto stem = ResumeStem(patch.form.sha256, patch.form.size)) wanted.insert(*stem);
    }
  }
  for (const std::wstring& name : TidyResumeStore(ResumeStoreFolder(appDir), &wanted)) {
    win::LogEvent(L"[resume] removed " + name + L" from the resume store");
  }
}

namespace {

// A record without a size, or a file whose digest cannot be had, is no match. The digest is plain
// hexadecimal, so widening it character by character is enough; both callers have had ResumeStem
// refuse upper-case digests before.
bool MatchesRecord(const win::HeldFile& held, const DownloadRecord& record) {
  const std::optional<std::string>& digest = held.Sha256Hex();
  return record.size && held.Size() == *record.size && digest &&
         std::wstring(digest->begin(), digest->end()) == record.sha256;
}

}  // namespace

bool KeepCheckedFile(const std::wstring& appDir, const DownloadRecord& record, win::HeldFile& held,
                     const std::wstring& stagedPath) {
  const std::optional<std::wstring> stem = ResumeStem(record.sha256, record.size);
  if (!stem || !MatchesRecord(held, record)) return false;
  // A file the install has moved on is not the staged one any more.
  if (!EqualFoldingAscii(held.Path(), stagedPath) || !win::IsExistingFile(held.Path())) return false;
  if (StoreLeadsElsewhere(appDir, record.fileName)) return false;
  const std::wstring folder = ResumeStoreFolder(appDir);
  std::wstring error;
  // The move takes the file out of the staging folder. On failure the caller gets false and the
  // reason is in the log.
  if (!win::CreateFolderTree(folder) || !held.MoveOver(folder + *stem + std::wstring(kCheckedSuffix), error)) {
    win::LogEvent(L"[resume] " + record.Place() + L" not kept for the next run: " + error);
    return false;
  }
  win::LogEvent(L"[resume] " + record.Place() + L": checked file kept for the next run");
  return true;
}

// Looks for the name alone. The file may still fail its hash, so TakeCheckedFile can return null
// after a true here.
bool HasCheckedFile(const std::wstring& appDir, const DownloadRecord& record) {
  const std::optional<std::wstring> stem = ResumeStem(record.sha256, record.size);
  return stem && win::IsExistingFile(ResumeStoreFolder(appDir) + *stem + std::wstring(kCheckedSuffix));
}

// Null means that the file has to be fetched.
std::shared_ptr<win::HeldFile> TakeCheckedFile(const std::wstring& appDir, const DownloadRecord& record) {
  const std::optional<std::wstring> stem = ResumeStem(record.sha256, record.size);
  if (!stem) return nullptr;
  const std::wstring path = ResumeStoreFolder(appDir) + *stem + std::wstring(kCheckedSuffix);
  if (!win::IsExistingFile(path) || StoreLeadsElsewhere(appDir, record.fileName)) return nullptr;
  auto held = std::make_shared<win::HeldFile>(path);
  std::wstring error;
  // The file is held first and hashed through the same object that the caller receives, so it is
  // not opened a second time by its path. One that cannot be read stays in the store; one that
  // does not match is discarded.
  if (!held->HoldWhole(error)) {
    win::LogEvent(L"[resume] " + record.Place() + L": the checked file cannot be read: " + error);
    return nullptr;
  }
  if (!MatchesRecord(*held, record)) {
    win::LogEvent(L"[resume] " + record.Place() + L": the checked file no longer matches the release; it goes");
    held->Discard();
    return nullptr;
  }
  win::LogEvent(L"[resume] " + record.Place() + L": taken from the checked file an earlier run kept, not fetched");
  return held;
}

// KeepCheckedFile compares each file with its record once more, so a staged file that does not
// match is not kept. The catch takes everything because an exception that leaves a destructor ends
// the program.
CheckedFilesKeeper::~CheckedFilesKeeper() {
  if (dismissed_ || !verifying_) return;
  try {
    for (const StagedFile& file : staged_) {
      if (file.held) KeepCheckedFile(appDir_, file.record, *file.held, file.stagedPath);
    }
  } catch (...) {
    // What is not kept is fetched again.
  }
}

// Null means that the transfer goes without the store, which is no failure of the download.
std::unique_ptr<KeptTransfer> KeptTransfer::Begin(const std::wstring& folder, const DownloadRecord& record) {
  const std::optional<std::wstring> stem = ResumeStem(record.sha256, record.size);
  // A stem exists only when the size is given, so the size can be read after the first test.
  if (!stem || *record.size < kResumeMinimumSize) return nullptr;
  if (const std::wstring way = win::ReparsePointOnTheWay(folder + L"x"); !way.empty()) {
    win::LogEvent(L"[resume] " + record.fileName + L": the resume store is not used: " + way);
    return nullptr;
  }
  if (!win::CreateFolderTree(folder)) return nullptr;
  auto transfer = std::make_unique<KeptTransfer>(
      Key{}, folder, *stem, std::make_shared<win::HeldFile>(folder + *stem + std::wstring(kKeptBytesSuffix)));
  if (!win::IsExistingFile(transfer->PartPath())) return transfer;  // created when the body begins

  std::uint64_t bytes = 0;
  std::wstring error;
  if (!transfer->held_->HoldExisting(bytes, error)) {
    win::LogEvent(L"[resume] " + error);
    return nullptr;
  }
  const std::wstring validator = ReadValidator(transfer->ValidatorPath());
  // With 2,000,000 of 5,000,000 bytes and a validator, the transfer can ask for the rest from
  // 2,000,000. With no bytes, all of them or no validator, `part_` stays as it was made and
  // nothing is offered to continue.
  if (bytes > 0 && bytes < *record.size && !validator.empty()) {
    transfer->part_ = win::HttpHeldPart{static_cast<std::int64_t>(bytes), static_cast<std::int64_t>(*record.size),
                                        validator};
  }
  return transfer;
}

// `began_` is set before anything can fail, so that Keep no longer takes the old bytes for
// untouched.
bool KeptTransfer::Open(std::int64_t announced, std::wstring& error) {
  began_ = true;
  // The file is emptied before the validator of its new bytes is stored.
  if (!held_->Open(announced, error)) return false;
  // Stored any earlier, the new validator could end up beside the old bytes if the process stopped
  // in between, and the next run would join two different files. When there is none, or it cannot
  // be written, the old one must go for the same reason.
  if (validator_.empty() || !win::ReplaceWholeFile(ValidatorPath(), EncodeUtf8(validator_))) {
    ::DeleteFileW(ValidatorPath().c_str());
  }
  return true;
}

bool KeptTransfer::Continue(std::int64_t from, std::int64_t announced, std::wstring& error) {
  // The answer proved the stored validator, which stays.
  began_ = true;
  return held_->Continue(from, announced, error);
}

bool KeptTransfer::Write(const char* data, std::size_t size, std::wstring& error) {
  return held_->Write(data, size, error);
}

bool KeptTransfer::Commit(std::wstring& error) {
  // A failed commit leaves the validator, so that Keep can still save the entry.
  if (!held_->Commit(error)) return false;
  // Whole now: the file leaves the store for the staging folder.
  ::DeleteFileW(ValidatorPath().c_str());
  return true;
}

// Ends a broken transfer and returns how many bytes a later run can go on from.
std::uint64_t KeptTransfer::Keep() {
  std::wstring error;
  if (!began_) {
    // The file is as it was, and so is its validator.
    held_->Keep(error);
    // This is 0 when Begin found nothing to continue.
    return static_cast<std::uint64_t>(part_.bytes);
  }
  // Bytes without a validator could not be continued, so they are not left behind.
  if (!win::IsExistingFile(ValidatorPath())) {
    held_->Discard();
    return 0;
  }
  held_->Keep(error);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  const std::uint64_t kept = ::GetFileAttributesExW(PartPath().c_str(), GetFileExInfoStandard, &data)
                                 ? (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow
                                 : 0;
  // Null, because the release's list is not known here: this applies the cap and removes broken
  // entries. It may remove this very entry, for instance when no bytes arrived, so the file is
  // looked for again before its length is reported.
  TidyResumeStore(folder_, nullptr);
  return win::IsExistingFile(PartPath()) ? kept : 0;
}

// Deleting a file that is already gone merely fails, so this works whichever of the two files
// exist.
void KeptTransfer::Drop() {
  held_->Discard();
  ::DeleteFileW(PartPath().c_str());
  ::DeleteFileW(ValidatorPath().c_str());
}

}  // namespace orv::job
