// One release installed as a whole or not at all. Before the first change the
// journal notes an identity of the install's own and, for every target (each
// line carrying that identity), where its installed file will be kept aside
// (a temporary name in the same folder) or that there is none, and which
// folders will be made. Each file is then a rename aside and a rename into
// place; the new version record, written last, is the commit point: its
// SHA-256 is noted before it is renamed into place, so that the record there
// says by its bytes whether the install reached it. Until then RollBack (or,
// after a kill, the next start: install_recovery.h) puts every kept-aside file
// back and removes what was new, noting first that it does; after it the
// kept-aside files go (FinishCommitted, which may run on a thread of its own).
// Files the release retires are kept aside the same way and not replaced:
// they are back on an undo and gone after the commit.
// Either way the install is then noted as settled, and the journal goes once
// every install in it is. Worker thread; one owner.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::win {
class HeldFile;
class HeldFolder;
class HeldTree;
}  // namespace orv::win

namespace orv::job {

class InstallTransaction {
 public:
  InstallTransaction() = default;
  // Rolls back what was neither committed nor rolled back.
  ~InstallTransaction();
  InstallTransaction(const InstallTransaction&) = delete;
  InstallTransaction& operator=(const InstallTransaction&) = delete;

  // A file to remove with the install (full path), and the folders (full
  // paths, innermost first) that go with it when it leaves them empty.
  struct Retiring {
    std::wstring path;
    std::vector<std::wstring> folders;
  };

  // Holds `root` and every folder on the way to each target (full paths
  // below it, each once) and to each file to retire (none of them a target),
  // looks at every one through those folders and notes in the journal what
  // will happen to it. Every later change is made through the held folders.
  // False, with `error` and nothing changed, when a folder is a link or
  // cannot be held, or the journal cannot be written. Without `root`: the
  // folder the check for links starts from, where one is set
  // (RefuseReparsePointsBelow), else the targets' common folder.
  bool Begin(const std::vector<std::wstring>& targets, std::wstring& error, const std::wstring& root = {},
             const std::vector<Retiring>& retiring = {});
  // After a Begin refused for a folder on a target's way: that target's number; otherwise none.
  std::optional<size_t> RefusedTarget() const { return refusedTarget_; }
  // Keeps every file to retire aside (one already gone needs nothing). False,
  // with `error` and the file's path in `failed`, when one cannot be; nothing
  // else has changed then but what RollBack puts back.
  bool Retire(std::wstring& error, std::wstring& failed);
  // Puts `file` at the target numbered `index`, the file there kept aside.
  // The file stays held until the commit (or goes back where it was on a
  // roll-back). False, with `error`, when it cannot be done; nothing of this
  // target has changed then but what RollBack puts back.
  bool Place(size_t index, std::shared_ptr<win::HeldFile> file, std::wstring& error);
  // The commit point: `bytes` become the target numbered `index` (the version
  // record), then the kept-aside files go. False, with `error`, when the
  // record cannot be put in place; the caller rolls back.
  bool CommitWithRecord(size_t index, std::string_view bytes, std::wstring& error);
  // The commit left to another process: `bytes` are written through to a
  // temporary beside `path` (no target of this install) and noted as the
  // record that, renamed over `path`, commits the install. Until HandOver,
  // RollBack undoes it. False, with `error`, when it cannot be done; the
  // caller rolls back.
  bool PrepareRecordFor(const std::wstring& path, std::string_view bytes, std::wstring& error);
  // That temporary, once prepared.
  const std::wstring& PreparedRecord() const { return recordTemporary_; }
  // Lets go of the placed files and leaves the install as the journal has it,
  // neither committed nor rolled back: the process that renames the prepared
  // record into place commits it, or the next start undoes it. Its identity.
  std::wstring HandOver();
  // The commit without a record. False, with nothing committed, when the
  // journal cannot say so (there is no record to say it); the caller rolls back.
  bool Commit();
  // Puts back every kept-aside file, moves every placed file back where it
  // came from and removes the folders it made (when empty). What cannot be put
  // back now stays in the journal for the next start.
  void RollBack();

  // What a committed install leaves to do: let go of the files it placed and
  // remove the ones it kept aside (FinishCommitted).
  struct AfterCommit {
    std::wstring install;  // the install's identity in the journal
    std::vector<std::shared_ptr<win::HeldFile>> placed;
    std::vector<std::shared_ptr<win::HeldFile>> copiedFrom;  // sources of copies, still in the staging folder
    std::vector<std::wstring> keptAside;
    std::vector<std::wstring> emptiedFolders;  // of retired files: removed when empty, in this order
    std::shared_ptr<win::HeldTree> folders;  // the install's held folders, the kept-aside files' among them
  };
  AfterCommit TakeAfterCommit() { return std::move(afterCommit_); }

 private:
  struct Target {
    std::wstring path;
    std::wstring aside;             // empty when there was no file to keep aside
    std::wstring problem;           // why nothing can be put here (a folder in the way)
    std::vector<std::wstring> folders;  // missing folders to make, outermost first
    std::shared_ptr<win::HeldFolder> folder;  // held from Begin, or once made
    bool keptAside = false;
    std::shared_ptr<win::HeldFile> placed;
    std::wstring placedFrom;  // where the placed file was held before
    bool placedAsCopy = false;  // the held file stayed where it was; the target is a copy
    bool isRecord = false;
    bool retired = false;               // kept aside for good once committed
    std::vector<std::wstring> retiredFolders;  // Retiring::folders
  };

  // False, with `error`, when nothing may be put at `target`.
  bool CanPut(const Target& target, std::wstring& error) const;
  bool KeepAside(Target& target, std::wstring& error);
  // Puts the kept-aside file of `target` back; false when it stays for the next start.
  bool PutBackAside(Target& target);
  bool HoldTargetFolder(Target& target, std::wstring& error);
  void Finish();

  std::vector<Target> targets_;
  std::vector<Target> retiring_;
  std::shared_ptr<win::HeldTree> tree_;
  std::vector<std::shared_ptr<win::HeldFolder>> madeFolders_;
  AfterCommit afterCommit_;
  std::wstring recordTemporary_;
  std::shared_ptr<win::HeldFolder> recordFolder_;
  std::wstring identity_;
  bool recordInPlace_ = false;
  bool open_ = false;
  std::optional<size_t> refusedTarget_;
};

// Lets go of the placed files (so that the client can load them), removes the
// kept-aside ones and notes the install settled (the journal goes once every
// install in it is); what cannot be removed stays in the journal, for the next
// start. Any thread, once nobody else uses the files.
void FinishCommitted(InstallTransaction::AfterCommit& work);

}  // namespace orv::job
