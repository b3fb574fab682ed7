// Stage 4: close the client with the user's consent, then install every staged file.
#include "app/window_messages.h"
#include "client/client_application.h"
#include "job/authenticity_check.h"
#include "job/update_job.h"
#include "win/file_operations.h"

namespace orv::job {

int TGetUpdateFilesthread::InstallFiles() {
  try {
    const i18n::MessageCatalogue& m = Messages();
    if (const HWND client = client::FindClientWindow()) {
      const bool agreed = environment_.askYesNo && environment_.askYesNo(m.PslifclosezeLKAforupdate, m.Pslinformation);
      if (!agreed) {
        Status(m.Pslupdatestop);
        return -1;
      }
      Status(m.PslexitzeLKAforupdate);
      const bool answered = client::SendExitRequest(client);
      ::Sleep(client::kExitWaitMs);
      if (!answered || client::FindClientWindow() != nullptr) {
        SetIdleButtons();
        Status(m.PslexitzeLKAfail);
        return -1;
      }
    }

    Status(m.Pslupdatingfiles);
    authenticity_.emplace(ManifestText_, AppDir());
    const AuthenticityCheck& authenticity = *authenticity_;
    const std::wstring staging = AppDir() + L"DownLoad\\";
    const std::wstring installation = AppDir() + L"..\\";
    const size_t count = DownloadList_.size();
    for (size_t i = 0; i < count; ++i) {
      const TDownFilesInfo& record = DownloadList_[i];
      const std::wstring staged = staging + record.Dir + record.FileName;
      bool installed = false;
      if (authenticity.Passes(record, staged)) {
        win::CreateFolderTree(installation + record.Dir);
        installed = win::ReplaceWithCopy(staged, installation + record.Dir + record.FileName);
      }
      if (!installed) {
        Status(record.FileName + m.Pslupdatefile);
        return -1;
      }
      Status(record.FileName + m.Pslupdatefinished);
      environment_.window.SendDelete(app::kDeleteFile, staged);
    }
    Status(m.Pslallfilesupdatefinished);
    return 1;
  } catch (...) {
    return -1;
  }
}

}  // namespace orv::job
