#include "job/install/install_transaction.h"

#include <windows.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/path_rules.h"
#include "base/sha256.h"
#include "base/text_rules.h"
#include "job/install/install_file_steps.h"
#include "job/install/install_recovery.h"
#include "job/install/read_only_aside.h"
#include "win/crypto.h"
#include "win/diagnostic_log.h"
#include "win/handle.h"
#include "win/held_file.h"
#include "win/held_folder.h"
#include "win/held_tree.h"
#include "win/system_error.h"
#include "win/reparse_check.h"
#include "win/temp_journal.h"
#include "win/whole_file.h"

namespace orv::job {
namespace {

std::wstring SystemError(const std::wstring& what, DWORD code) { return what + L": " + win::DescribeSystemError(code); }

// Why the journal could not take a note, right after it failed.
std::wstring JournalFailure() { return SystemError(L"cannot write the journal " + win::TempJournalPath(), ::GetLastError()); }

bool IsMissing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

std::wstring FoldedName(std::wstring_view name) {
  std::wstring folded(name);
  if (!folded.empty()) ::CharUpperBuffW(folded.data(), static_cast<DWORD>(folded.size()));
  return folded;
}

// A held folder's entries and their attributes, read in one listing through
// its handle, by folded name. Under Wine a look at one file costs as much as
// listing dozens.
class FolderListing {
 public:
  explicit FolderListing(const win::HeldFolder& folder) : folder_(folder) {
    folder.List([this](std::wstring_view name, DWORD attributes, std::uint64_t) {
      attributes_.emplace(FoldedName(name), attributes);
    });
  }
  // The entry's attributes when the listing has it; otherwise asked of the folder.
  DWORD AttributesOf(std::wstring_view name, DWORD& code) const {
    const auto found = attributes_.find(FoldedName(name));
    if (found != attributes_.end()) return found->second;
    // Not listed under this folding: asked directly, which knows.
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (!folder_.AttributesOf(name, attributes, code)) return INVALID_FILE_ATTRIBUTES;
    return attributes;
  }

 private:
  const win::HeldFolder& folder_;
  std::unordered_map<std::wstring, DWORD> attributes_;
};

// The longest folder every target lies in.
std::wstring CommonFolderOf(const std::vector<std::wstring>& targets) {
  if (targets.empty()) return {};
  std::wstring common(ParentFolderOf(targets.front()));
  for (const std::wstring& target : targets) {
    while (!common.empty() && !IsInsideFolder(common, target)) common = std::wstring(ParentFolderOf(common));
  }
  return common;
}

// Listed rather than looked at one by one from this many targets in a folder.
constexpr size_t kListFolderFrom = 16;

}  // namespace

InstallTransaction::~InstallTransaction() {
  try {
    RollBack();
  } catch (...) {
    // What could not be put back stays in the journal for the next start.
  }
}

bool InstallTransaction::Begin(const std::vector<std::wstring>& targets, std::wstring& error,
                               const std::wstring& root, const std::vector<Retiring>& retiring) {
  targets_.clear();
  retiring_.clear();
  madeFolders_.clear();
  afterCommit_ = {};
  recordInPlace_ = false;
  recordFolder_.reset();
  refusedTarget_.reset();
  // Links are refused with administrator rights; without, they are the user's own.
  const std::wstring checkRoot = win::ReparseCheckRoot();
  std::wstring heldRoot = root.empty() ? checkRoot : root;
  if (heldRoot.empty()) heldRoot = CommonFolderOf(targets);
  tree_ = std::make_shared<win::HeldTree>();
  if (!tree_->HoldRoot(heldRoot, error, checkRoot.empty())) {
    tree_.reset();
    return false;
  }
  // Every line of this install carries it, so that no other install's lines
  // (one whose kept-aside files could not all be removed yet) speak for it.
  identity_ = win::NewInstallIdentity();
  // How many targets each folder holds (upper case), and the listings of the busy ones.
  std::unordered_map<std::wstring, size_t> targetsIn;
  for (const std::wstring& path : targets) ++targetsIn[AsciiUpper(ParentFolderOf(path))];
  std::unordered_map<std::wstring, FolderListing> listings;
  // Folders an earlier target will make: upper case.
  std::unordered_set<std::wstring> toMake;
  std::vector<JournalLine> lines = {{JournalStep::kBegin, identity_, {}, {}, {}}};
  targets_.reserve(targets.size());
  for (const std::wstring& path : targets) {
    Target& target = targets_.emplace_back();
    target.path = path;
    const std::wstring folder(ParentFolderOf(path));
    const std::wstring key = AsciiUpper(folder);
    if (!toMake.count(key)) {
      // The folder and every one on the way are held now, or found missing;
      // a link or a folder that cannot be held refuses the whole install.
      target.folder = tree_->Hold(folder, error);
      if (!target.folder && !error.empty()) {
        refusedTarget_ = targets_.size() - 1;
        targets_.clear();
        tree_.reset();
        return false;
      }
      for (std::wstring level = folder; !target.folder && toMake.insert(AsciiUpper(level)).second;
           level = std::wstring(ParentFolderOf(level))) {
        target.folders.push_back(level);
        const std::wstring parent(ParentFolderOf(level));
        if (parent.empty() || tree_->Hold(parent, error)) break;
        if (!error.empty()) {
          refusedTarget_ = targets_.size() - 1;
          targets_.clear();
          tree_.reset();
          return false;
        }
      }
      std::reverse(target.folders.begin(), target.folders.end());
    }
    for (const std::wstring& made : target.folders) lines.push_back({JournalStep::kNewFolder, identity_, made, {}, {}});
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    DWORD code = ERROR_FILE_NOT_FOUND;
    const std::wstring_view name = LastPartOf(path);
    if (target.folder) {
      if (targetsIn[key] >= kListFolderFrom) {
        const auto listing = listings.try_emplace(key, *target.folder).first;
        attributes = listing->second.AttributesOf(name, code);
      } else if (!target.folder->AttributesOf(name, attributes, code)) {
        attributes = INVALID_FILE_ATTRIBUTES;
      }
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (IsMissing(code)) {
        lines.push_back({JournalStep::kNewFile, identity_, path, {}, {}});
      } else {
        target.problem = SystemError(L"cannot look at " + path, code);
      }
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      target.problem = L"a folder is in the way of " + path;
    } else {
      // A read-only file is kept aside with its attribute too (read_only_aside.h).
      target.aside = win::NewTempName(folder + L"\\");
      lines.push_back({JournalStep::kKeptAside, identity_, path, target.aside, {}});
    }
  }
  for (const Retiring& file : retiring) {
    const DWORD attributes = ::GetFileAttributesW(file.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES && IsMissing(::GetLastError())) continue;  // gone already
    Target& target = retiring_.emplace_back();
    target.path = file.path;
    target.retired = true;
    target.retiredFolders = file.folders;
    // Kept aside through its held folder like any target; a folder on its way
    // that is a link or cannot be held refuses the install.
    target.folder = tree_->Hold(std::wstring(ParentFolderOf(file.path)), error);
    if (!target.folder) {
      if (error.empty()) error = L"cannot hold the folder of " + file.path;
      targets_.clear();
      retiring_.clear();
      tree_.reset();
      return false;
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      target.problem = SystemError(L"cannot look at " + file.path, ::GetLastError());
    } else if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
      target.problem = file.path + L" is a folder or read-only";
    } else {
      target.aside = win::NewTempName(std::wstring(ParentFolderOf(file.path)) + L"\\");
      lines.push_back({JournalStep::kRetired, identity_, file.path, target.aside, {}});
      for (const std::wstring& folder : file.folders) lines.push_back({JournalStep::kLeftFolder, identity_, folder, {}, {}});
    }
  }
  if (!win::NoteInJournal(lines, true)) {
    error = JournalFailure();
    targets_.clear();
    retiring_.clear();
    tree_.reset();
    return false;
  }
  open_ = true;
  error.clear();
  return true;
}

bool InstallTransaction::KeepAside(Target& target, std::wstring& error) {
  constexpr int kAttempts = 5;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::wstring why;
    if (target.folder->Rename(LastPartOf(target.path), *target.folder, LastPartOf(target.aside), false, why)) {
      target.keptAside = true;
      return true;
    }
    const DWORD code = ::GetLastError();
    if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) {
      error = L"cannot keep " + target.path + L" aside: " + why;
      return false;
    }
    // The name is taken by a file that is not ours: another one, noted first.
    // The last aside noted for a path is the one an undo puts back.
    target.aside = win::NewTempName(std::wstring(ParentFolderOf(target.path)) + L"\\");
    const JournalStep step = target.retired ? JournalStep::kRetired : JournalStep::kKeptAside;
    if (!win::NoteInJournal({{step, identity_, target.path, target.aside, {}}}, true)) {
      error = JournalFailure();
      return false;
    }
  }
  error = L"cannot keep " + target.path + L" aside: every name tried is taken";
  return false;
}

bool InstallTransaction::CanPut(const Target& target, std::wstring& error) const {
  if (!open_) {
    error = L"the install has ended";
    return false;
  }
  if (!target.problem.empty()) {
    error = target.problem;
    return false;
  }
  return true;
}

bool InstallTransaction::HoldTargetFolder(Target& target, std::wstring& error) {
  if (target.folder) return true;
  // Only the folders noted for this install (or for an earlier target) are made.
  std::vector<std::shared_ptr<win::HeldFolder>> made;
  target.folder = tree_->Make(std::wstring(ParentFolderOf(target.path)), made, error);
  madeFolders_.insert(madeFolders_.end(), made.begin(), made.end());
  return target.folder != nullptr;
}

bool InstallTransaction::Place(size_t index, std::shared_ptr<win::HeldFile> file, std::wstring& error) {
  Target& target = targets_.at(index);
  if (!CanPut(target, error)) return false;
  if (!HoldTargetFolder(target, error)) return false;
  if (!target.aside.empty() && !KeepAside(target, error)) return false;
  const std::wstring from = file->Path();
  // Nothing is replaced: a file that turned up meanwhile is not ours to lose.
  // Keeping the file aside has just shown that the folder leads to itself.
  if (!file->MoveInto(*target.folder, LastPartOf(target.path), error, false, !target.keptAside)) return false;
  target.placedAsCopy = file->Path() != target.path;
  target.placedFrom = from;
  target.placed = std::move(file);
  return true;
}

bool InstallTransaction::Retire(std::wstring& error, std::wstring& failed) {
  for (Target& target : retiring_) {
    failed = target.path;
    if (!CanPut(target, error)) return false;
    if (error = win::ReparsePointOnTheWay(target.path); !error.empty()) return false;
    if (!KeepAside(target, error)) return false;
  }
  failed.clear();
  return true;
}

bool InstallTransaction::CommitWithRecord(size_t index, std::string_view bytes, std::wstring& error) {
  Target& target = targets_.at(index);
  if (!CanPut(target, error)) return false;
  if (!HoldTargetFolder(target, error)) return false;
  recordFolder_ = target.folder;
  recordTemporary_ = win::CreateJournaledTempFile(target.folder->Path() + L"\\");
  if (recordTemporary_.empty()) {
    error = SystemError(L"cannot create a temporary file beside " + target.path, ::GetLastError());
    return false;
  }
  if (!win::WriteFileThrough(recordTemporary_, bytes)) {
    error = SystemError(L"cannot write " + recordTemporary_, ::GetLastError());
    return false;
  }
  // From here on, a record at its place with these bytes says that the
  // install reached it: what is there decides, not what is missing.
  const std::string hex = win::ToHex(Sha256Digest(bytes));
  const std::wstring digest(hex.begin(), hex.end());
  if (!win::NoteInJournal({{JournalStep::kRecordReady, identity_, target.path, {}, digest}}, true)) {
    error = JournalFailure();
    return false;
  }
  if (!target.aside.empty() && !KeepAside(target, error)) return false;
  std::wstring why;
  if (!target.folder->Rename(LastPartOf(recordTemporary_), *target.folder, LastPartOf(target.path), false, why)) {
    error = L"cannot put the record in place at " + target.path + L": " + why;
    return false;
  }
  recordTemporary_.clear();
  recordInPlace_ = true;
  Commit();
  return true;
}

bool InstallTransaction::PrepareRecordFor(const std::wstring& path, std::string_view bytes, std::wstring& error) {
  if (!open_) {
    error = L"the install has ended";
    return false;
  }
  if (error = win::ReparsePointOnTheWay(path); !error.empty()) return false;
  recordTemporary_ = win::CreateJournaledTempFile(std::wstring(ParentFolderOf(path)) + L"\\");
  if (recordTemporary_.empty()) {
    error = SystemError(L"cannot create a temporary file beside " + path, ::GetLastError());
    return false;
  }
  if (!win::WriteFileThrough(recordTemporary_, bytes)) {
    error = SystemError(L"cannot write " + recordTemporary_, ::GetLastError());
    return false;
  }
  const std::string hex = win::ToHex(Sha256Digest(bytes));
  if (!win::NoteInJournal({{JournalStep::kRecordReady, identity_, path, {}, std::wstring(hex.begin(), hex.end())}},
                          true)) {
    error = JournalFailure();
    return false;
  }
  return true;
}

std::wstring InstallTransaction::HandOver() {
  open_ = false;
  for (Target& target : targets_) {
    if (!target.placed) continue;
    if (target.placedAsCopy) {
      target.placed->Discard();
    } else {
      target.placed->Close();
    }
    target.placed.reset();
  }
  recordTemporary_.clear();
  return identity_;
}

bool InstallTransaction::Commit() {
  if (!open_) return false;
  // With the record in place its bytes say the same should this line not be written.
  if (!win::NoteInJournal({{JournalStep::kCommitted, identity_, {}, {}, {}}}, true) && !recordInPlace_) return false;
  Finish();
  return true;
}

void InstallTransaction::Finish() {
  open_ = false;
  afterCommit_.install = identity_;
  afterCommit_.folders = tree_;
  for (Target& target : targets_) {
    if (target.placed) {
      (target.placedAsCopy ? afterCommit_.copiedFrom : afterCommit_.placed).push_back(std::move(target.placed));
    }
    if (target.keptAside) afterCommit_.keptAside.push_back(target.aside);
    target.folder.reset();
  }
  for (Target& target : retiring_) {
    target.folder.reset();
    if (!target.keptAside) continue;
    afterCommit_.keptAside.push_back(target.aside);
    for (const std::wstring& folder : target.retiredFolders) afterCommit_.emptiedFolders.push_back(folder);
  }
  // From here on the folders are FinishCommitted's to let go.
  recordFolder_.reset();
  madeFolders_.clear();
  tree_.reset();
}

void FinishCommitted(InstallTransaction::AfterCommit& work) {
  for (const std::shared_ptr<win::HeldFile>& placed : work.placed) placed->Close();
  for (const std::shared_ptr<win::HeldFile>& source : work.copiedFrom) source->Discard();
  work.placed.clear();
  work.copiedFrom.clear();
  bool clean = true;
  for (const std::wstring& aside : work.keptAside) {
    std::wstring error;
    const std::shared_ptr<win::HeldFolder> folder =
        work.folders ? work.folders->Hold(std::wstring(ParentFolderOf(aside)), error) : nullptr;
    // A read-only copy loses its attribute only now (read_only_aside.h), and
    // keeps it should it stay.
    const DWORD attributes = ::GetFileAttributesW(aside.c_str());
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly) ::SetFileAttributesW(aside.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (folder ? folder->RemoveFile(LastPartOf(aside), error) : RemoveKeptAside(aside)) continue;
    if (!folder && error.empty()) error = SystemError(L"cannot remove " + aside, ::GetLastError());
    if (readOnly) ::SetFileAttributesW(aside.c_str(), attributes);
    clean = false;
    win::LogEvent(L"[install] cannot remove the kept-aside " + aside + L": " + error + L"; the next start removes it");
  }
  // The folders are let go: the client may change them again.
  work.folders.reset();
  // A folder left empty by a retired file goes, innermost first, once no
  // longer held; one that holds anything else stays.
  for (const std::wstring& folder : work.emptiedFolders) {
    if (win::ReparsePointOnTheWay(folder).empty()) RemoveEmptyFolder(folder);
  }
  work.emptiedFolders.clear();
  if (clean && !work.install.empty()) NoteInstallSettled(work.install);
}

bool InstallTransaction::PutBackAside(Target& target) {
  if (PutBack(target.aside, target.path)) {
    target.keptAside = false;
    return true;
  }
  win::LogEvent(L"[install] " + SystemError(L"cannot put " + target.path + L" back", ::GetLastError()) +
                L"; the next start puts it back");
  return false;
}

void InstallTransaction::RollBack() {
  if (!open_) return;
  open_ = false;
  // Noted before anything is undone: an undo cut short by a kill is taken up
  // by the next start as an undo, whatever it finds in place.
  if (!win::NoteInJournal({{JournalStep::kRolledBack, identity_, {}, {}, {}}}, true)) {
    win::LogEvent(L"[install] " + JournalFailure() + L"; rolling back all the same");
  }
  bool clean = true;
  std::wstring error;
  if (!recordTemporary_.empty() && recordFolder_) recordFolder_->RemoveFile(LastPartOf(recordTemporary_), error);
  for (auto target = targets_.rbegin(); target != targets_.rend(); ++target) {
    // Only a target whose folder was held can have been changed.
    if (!target->folder) continue;
    const std::wstring_view name = LastPartOf(target->path);
    if (target->placed && !target->placedAsCopy && !target->placed->IsAtItsPath()) {
      // A folder on its way was swapped since: its name leads to another file now.
      clean = false;
      win::LogEvent(L"[install] " + target->path + L" no longer leads to the file placed there; the next start looks at it");
      target->placed.reset();
    }
    if (target->placed) {
      if (target->placedAsCopy) {
        if (!target->folder->RemoveFile(name, error) && !target->keptAside) clean = false;
      } else if (!target->placed->MoveOver(target->placedFrom, error, false)) {
        // It cannot go back to the staging folder: it goes.
        target->placed->Discard();
      }
      target->placed.reset();
    }
    if (target->keptAside) {
      if (target->folder->Rename(LastPartOf(target->aside), *target->folder, name, true, error)) {
        target->keptAside = false;
      } else {
        clean = false;
        win::LogEvent(L"[install] cannot put " + target->path + L" back: " + error + L"; the next start puts it back");
      }
    }
    target->folder.reset();
  }
  for (Target& target : retiring_) {
    target.folder.reset();
    if (!target.keptAside) continue;
    if (const std::wstring way = win::ReparsePointOnTheWay(target.path); !way.empty()) {
      clean = false;
      win::LogEvent(L"[install] " + way);
      continue;
    }
    if (!PutBackAside(target)) clean = false;
  }
  recordFolder_.reset();
  for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder) (*folder)->RemoveIfEmpty();
  madeFolders_.clear();
  tree_.reset();
  if (clean) NoteInstallSettled(identity_);
}

}  // namespace orv::job
