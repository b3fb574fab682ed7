// Stage 4: close the client with the user's consent, then install every staged file.
#include "client/client_application.h"
#include "job/staged_file_check.h"
#include "job/update_job.h"
#include "win/file_operations.h"

namespace orv::job {

StageResult UpdateJob::InstallFiles(const StagedFiles& staged, bool verifying) {
  try {
    const i18n::MessageCatalogue& m = Messages();
    if (const HWND client = client::FindClientWindow()) {
      const bool agreed = environment_.askYesNo && environment_.askYesNo(m.PslifclosezeLKAforupdate, m.Pslinformation);
      if (!agreed) {
        Status(m.Pslupdatestop);
        return StageResult::kFailed;
      }
      Status(m.PslexitzeLKAforupdate);
      const bool answered = client::SendExitRequest(client);
      ::Sleep(client::kExitWaitMs);
      if (!answered || client::FindClientWindow() != nullptr) {
        SetIdleButtons();
        Status(m.PslexitzeLKAfail);
        return StageResult::kFailed;
      }
    }

    Status(m.Pslupdatingfiles);
    const std::wstring installation = AppDir() + L"..\\";
    for (const StagedFile& file : staged) {
      const DownloadRecord& record = file.record;
      bool installed = false;
      if (StagedFileMatches(record, file.stagedPath, verifying)) {
        win::CreateFolderTree(installation + record.dir);
        installed = win::ReplaceWithCopy(file.stagedPath, installation + record.dir + record.fileName);
      }
      if (!installed) {
        Status(record.fileName + m.Pslupdatefile);
        return StageResult::kFailed;
      }
      Status(record.fileName + m.Pslupdatefinished);
      Window().DeleteStagedFile(file.stagedPath);
    }
    Status(m.Pslallfilesupdatefinished);
    return StageResult::kGoOn;
  } catch (...) {
    return StageResult::kFailed;
  }
}

}  // namespace orv::job
