// Stage 4: close the client with the user's consent, then install every staged file.
#include "client/client_application.h"
#include "job/staged_file_check.h"
#include "job/update_job.h"
#include "win/diagnostic_log.h"
#include "win/file_operations.h"
#include "win/held_file.h"

namespace orv::job {

StageResult UpdateJob::InstallFiles(const StagedFiles& staged, bool verifying) {
  try {
    const i18n::MessageCatalogue& m = Messages();
    if (const HWND client = client::FindClientWindow()) {
      const bool agreed = environment_.askYesNo && environment_.askYesNo(m.PslifclosezeLKAforupdate, m.Pslinformation);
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
    }

    Status(m.Pslupdatingfiles);
    const std::wstring installation = AppDir() + L"..\\";
    for (const StagedFile& file : staged) {
      const DownloadRecord& record = file.record;
      const std::wstring target = installation + record.dir + record.fileName;
      std::wstring failure;
      // A file moved into place leaves nothing behind in the staging folder to delete.
      bool moved = false;
      if (file.held && file.held->Sha256Hex()) {
        // Received by this job: checked against the digest taken as it arrived
        // and moved into place through the handle that has held it since.
        failure = StagedFileMismatch(record, file.held->Size(), *file.held->Sha256Hex(), verifying);
        if (failure.empty()) {
          win::CreateFolderTree(installation + record.dir);
          if (file.held->MoveOver(target, failure)) {
            // Copied instead (another volume), the staged file is still there.
            moved = file.held->Path() == target;
            file.held->Close();
          }
        }
      } else {
        failure = StagedFileMismatch(record, file.stagedPath, verifying);
        if (failure.empty()) {
          win::CreateFolderTree(installation + record.dir);
          win::ReplaceWithCopy(file.stagedPath, target, &failure);
        }
      }
      if (!failure.empty()) {
        win::LogEvent(L"[install] " + record.dir + record.fileName + L" not installed: " + failure);
        Status(record.fileName + m.Pslupdatefile);
        return StageResult::kFailed;
      }
      Status(record.fileName + m.Pslupdatefinished);
      if (!moved) Window().DeleteStagedFile(file.stagedPath);
    }
    Status(m.Pslallfilesupdatefinished);
    return StageResult::kGoOn;
  } catch (...) {
    return StageResult::kFailed;
  }
}

}  // namespace orv::job
