// Stage 2: which files of the release the update replaces, and the version lines.
#include "job/job_rules.h"
#include "job/selection.h"
#include "job/update_job.h"

namespace orv::job {
namespace {
constexpr wchar_t kFullWidthExclamation[] = L"！";
}  // namespace

UpdateJob::Selected UpdateJob::SelectFiles(const manifest::Release* release,
                                           const manifest::LocalVersionRecord& installed) {
  Selected selected;
  try {
    Status(Messages().Pslcheckupdatefile);
    if (!release) return selected;
    selected.downloads = SelectDownloads(*release, installed, UpdateAll, BaseUrl);

    const std::wstring server = release->MainVersion().value_or(std::wstring());
    const std::wstring local = Window().ReadLocalMainVersion();
    const i18n::MessageCatalogue& m = Messages();
    const std::wstring serverLine = m.Pslnewversion + server + kFullWidthExclamation;
    selected.result = StageResult::kGoOn;
    switch (CompareMainVersions(local, server, UpdateAll)) {
      case MainVersionCase::kAlreadyNewest:
        Status(serverLine);
        Status(m.Pslcurrentisnew);
        selected.result = StageResult::kNothingToUpdate;
        break;
      case MainVersionCase::kBothKnown:
        Status(serverLine);
        Status(m.Pslcurrentversion + local + kFullWidthExclamation);
        break;
      case MainVersionCase::kLocalUnknown:
        Status(serverLine);
        Status(m.Pslcurrentnofind);
        break;
      case MainVersionCase::kServerUnknown:
        break;
    }
  } catch (...) {
    selected.result = StageResult::kFailed;
  }
  return selected;
}

}  // namespace orv::job
