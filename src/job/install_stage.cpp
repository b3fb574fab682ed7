// Stage 4: close the client with the user's consent, then install every staged
// file and the version record as one transaction.
#include <windows.h>

#include "client/client_application.h"
#include "job/install/install_recovery.h"
#include "job/install/install_transaction.h"
#include "job/install/retired_copies.h"
#include "job/staged_file_check.h"
#include "job/update_job.h"
#include "base/path_rules.h"
#include "manifest/entry_rules.h"
#include "win/diagnostic_log.h"
#include "win/held_file.h"
#include "win/temp_journal.h"

namespace orv::job {
namespace {

// The lines of the files installed go to the window together, a batch every
// few tens of milliseconds: a hand-over per file cost as much as its rename.
// The first goes at once; the order is kept.
class StatusBatch {
 public:
  explicit StatusBatch(const JobWindow& window) : window_(window) {}
  void Add(std::wstring line) {
    lines_.push_back(std::move(line));
    if (::GetTickCount64() - handedOverAt_ >= kBatchMs) Flush();
  }
  void Flush() {
    if (!lines_.empty()) window_.SendStatusLines(lines_);
    lines_.clear();
    handedOverAt_ = ::GetTickCount64();
  }

 private:
  static constexpr ULONGLONG kBatchMs = 30;
  const JobWindow& window_;
  std::vector<std::wstring> lines_;
  ULONGLONG handedOverAt_ = 0;
};

}  // namespace

StageResult UpdateJob::CloseClient() {
  const i18n::MessageCatalogue& m = Messages();
  const HWND client = client::FindClientWindow();
  if (!client) return StageResult::kGoOn;
  const bool agreed = Ask(m.PslifclosezeLKAforupdate);
  win::LogEvent(agreed ? L"[client] asked to close the client for the update: the user answered yes"
                       : L"[client] asked to close the client for the update: the user answered no");
  if (!agreed) {
    TaskbarShows(RunEvent::kDeclined);
    Status(m.Pslupdatestop);
    return StageResult::kFailed;
  }
  // Opened before the request: the window may be gone with the process after it.
  const win::KernelHandle process = client::OpenClientProcess(client);
  Status(m.PslexitzeLKAforupdate);
  const bool answered = client::SendExitRequest(client);
  // A client that ends sooner lets the install start sooner.
  bool ended = client::WaitForProcessEnd(process.Get(), client::kExitWaitMs);
  if (answered && !ended && process && client::FindClientWindow() == nullptr) {
    // The window is gone but the process may still hold the client's files.
    ended = client::WaitForProcessEnd(process.Get(), client::kProcessExitWaitMs);
    if (!ended) win::LogEvent(L"[client] the client's window is gone but its process still runs");
  }
  if (!answered || client::FindClientWindow() != nullptr) {
    win::LogEvent(answered ? L"[client] the client's window is still there after the exit request"
                           : L"[client] the client did not answer the exit request");
    SetIdleButtons();
    Status(m.PslexitzeLKAfail);
    return StageResult::kFailed;
  }
  win::LogEvent(L"[client] the client closed");
  return StageResult::kGoOn;
}

StageResult UpdateJob::InstallFiles(StagedFiles& staged, bool verifying, const std::string* record,
                                    const std::vector<Retirement>& retirements) {
  try {
    const i18n::MessageCatalogue& m = Messages();
    const std::wstring installation = InstallationFolderOf(AppDir());
    // One install at a time in the journal's account: an earlier one that is
    // neither finished nor undone is taken up first, and while it cannot be,
    // nothing begins (the client is not even asked to close).
    if (win::ReadTempJournal()) {
      const JournalSettling earlier = SettleJournal(installation, false);
      for (const std::wstring& line : earlier.report) win::LogEvent(line);
      if (!earlier.unsettled.empty()) {
        win::LogEvent(L"[install] nothing installed: an earlier install in the journal is neither finished nor undone, at " +
                      earlier.unsettled);
        Status(std::wstring(LastPartOf(earlier.unsettled)) + m.Pslupdatefile);
        return StageResult::kFailed;
      }
    }
    if (CloseClient() != StageResult::kGoOn) return StageResult::kFailed;

    Status(m.Pslupdatingfiles);
    const std::vector<bool> installed = InstalledAtItsPlace(staged);
    std::vector<std::wstring> targets;
    targets.reserve(staged.size() + 1);
    for (size_t i = 0; i < staged.size(); ++i) {
      if (installed[i]) targets.push_back(installation + staged[i].record.dir + staged[i].record.fileName);
    }
    const size_t recordTarget = targets.size();
    if (record) targets.push_back(installation + std::wstring(manifest::kVersionRecordName));

    // Judged with the client closed: what it wrote last counts.
    const std::vector<RetiredCopy> retired = FindRetiredCopies(installation, retirements);
    std::vector<InstallTransaction::Retiring> retiring;
    for (const RetiredCopy& copy : retired) retiring.push_back(copy.retiring);

    InstallTransaction transaction;
    StatusBatch lines(Window());
    std::wstring failure;
    const auto failed = [&](const std::wstring& name, const std::wstring& place) {
      win::LogEvent(L"[install] " + place + L" not installed: " + failure);
      transaction.RollBack();
      win::LogEvent(L"[install] every file is back as it was; the version record is unchanged");
      lines.Add(name + m.Pslupdatefile);
      lines.Flush();
      return StageResult::kFailed;
    };
    if (!transaction.Begin(targets, failure, installation, retiring)) {
      // The file whose way was refused, where one was.
      std::wstring name = staged.empty() ? std::wstring(manifest::kVersionRecordName) : staged.front().record.fileName;
      if (const std::optional<size_t> refused = transaction.RefusedTarget()) name = std::wstring(LastPartOf(targets[*refused]));
      return failed(name, installation);
    }
    size_t target = 0;
    for (size_t i = 0; i < staged.size(); ++i) {
      StagedFile& file = staged[i];
      const DownloadRecord& entry = file.record;
      if (installed[i]) {
        // Checked before the client was asked to close; checked again here
        // for a caller that did not (the digest is known: no second reading).
        failure = HoldAndCheckStagedFile(file, verifying);
        if (failure.empty()) transaction.Place(target, file.held, failure);
        ++target;
        if (!failure.empty()) return failed(entry.fileName, entry.dir + entry.fileName);
      }
      lines.Add(entry.fileName + m.Pslupdatefinished);
    }
    if (std::wstring path; !transaction.Retire(failure, path)) {
      return failed(std::wstring(path.empty() ? manifest::kVersionRecordName : LastPartOf(path)), path);
    }
    for (const RetiredCopy& copy : retired) {
      win::LogEvent(L"[install] removing " + copy.retiring.path + L", which the release retires");
      lines.Add(copy.place + m.Pslretiredfile);
    }
    lines.Add(m.Pslallfilesupdatefinished);
    lines.Flush();
    if (record) {
      // The record in place is the moment the release counts as installed.
      const std::wstring name(manifest::kVersionRecordName);
      if (!transaction.CommitWithRecord(recordTarget, *record, failure)) return failed(name, name);
    } else if (!transaction.Commit()) {
      failure = L"cannot note the commit in the journal " + win::TempJournalPath();
      return failed(staged.empty() ? std::wstring(manifest::kVersionRecordName) : staged.back().record.fileName,
                    installation);
    }
    // The placed files are let go and the old ones removed while the user
    // reads the success line.
    FinishCommittedLater(transaction.TakeAfterCommit());
    return StageResult::kGoOn;
  } catch (...) {
    return StageResult::kFailed;
  }
}

}  // namespace orv::job
