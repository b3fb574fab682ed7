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

  // Holds `root` and every folder on the way to each target (full paths
  // below it, each once), looks at every target through those folders and
  // notes in the journal what will happen to it. Every later change is made
  // through the held folders. False, with `error` and nothing changed, when
  // a folder is a link or cannot be held, or the journal cannot be written.
  // Without `root`: the folder the check for links starts from, where one is
  // set (RefuseReparsePointsBelow), else the targets' common folder.
  bool Begin(const std::vector<std::wstring>& targets, std::wstring& error, const std::wstring& root = {});
  // After a Begin refused for a folder on a target's way: that target's number; otherwise none.
  std::optional<size_t> RefusedTarget() const { return refusedTarget_; }
  // Puts `file` at the target numbered `index`, the file there kept aside.
  // The file stays held until the commit (or goes back where it was on a
  // roll-back). False, with `error`, when it cannot be done; nothing of this
  // target has changed then but what RollBack puts back.
  bool Place(size_t index, std::shared_ptr<win::HeldFile> file, std::wstring& error);
  // The commit point: `bytes` become the target numbered `index` (the version
  // record), then the kept-aside files go. False, with `error`, when the
  // record cannot be put in place; the caller rolls back.
  bool CommitWithRecord(size_t index, std::string_view bytes, std::wstring& error);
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
    std::shared_ptr<win::HeldTree> folders;  // the install's held folders, the kept-aside files' among them
  };
  AfterCommit TakeAfterCommit() { return std::move(afterCommit_); }

 private:
  struct Target {
    std::wstring path;
    std::wstring aside;             // empty when there was no file to keep aside
    std::wstring problem;           // why nothing can be put here (a folder, a read-only file)
    std::vector<std::wstring> folders;  // missing folders to make, outermost first
    std::shared_ptr<win::HeldFolder> folder;  // held from Begin, or once made
    bool keptAside = false;
    std::shared_ptr<win::HeldFile> placed;
    std::wstring placedFrom;  // where the placed file was held before
    bool placedAsCopy = false;  // the held file stayed where it was; the target is a copy
    bool isRecord = false;
  };

  // False, with `error`, when nothing may be put at `target`.
  bool CanPut(const Target& target, std::wstring& error) const;
  bool KeepAside(Target& target, std::wstring& error);
  bool HoldTargetFolder(Target& target, std::wstring& error);
  void Finish();

  std::vector<Target> targets_;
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
