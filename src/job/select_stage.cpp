// Stage 2: which files of the release the update replaces, and the version lines.
#include <algorithm>

#include <windows.h>

#include "job/job_rules.h"
#include "job/selection.h"
#include "job/update_job.h"
#include "manifest/entry_rules.h"
#include "win/diagnostic_log.h"

namespace orv::job {
namespace {
// The name of the updater's folder as the file system spells it. AppDir is
// the folder of the path the program was started with, which may hold short
// 8.3 names ("UPDATE~1" for "Updater Tools"); its text is used as it is when
// the folder cannot be looked up.
std::wstring UpdaterFolderName(const std::wstring& appDir) {
  std::wstring path = appDir;
  const DWORD needed = ::GetLongPathNameW(appDir.c_str(), nullptr, 0);
  if (needed > 0) {
    std::wstring longPath(needed, L'\0');
    const DWORD length = ::GetLongPathNameW(appDir.c_str(), longPath.data(), needed);
    if (length > 0 && length < needed) path = longPath.substr(0, length);
  }
  return std::wstring(manifest::LastFolderName(path));
}
}  // namespace

UpdateJob::Selected UpdateJob::SelectFiles(const manifest::Release* release,
                                           const manifest::LocalVersionRecord& installed) {
  Selected selected;
  try {
    Status(Messages().Pslcheckupdatefile);
    if (!release) return selected;
    const std::wstring updaterFolder = UpdaterFolderName(AppDir());
    selected.downloads = SelectDownloads(*release, installed, UpdateAll, BaseUrl, updaterFolder);
    std::vector<std::wstring> passedOver;
    selected.retirements = SelectRetirements(*release, updaterFolder, &passedOver);
    for (const std::wstring& place : passedOver) {
      win::LogEvent(L"[release] the release retires \"" + place +
                    L"\", which an update never removes (outside the installation, the updater's or the client's "
                    L"data folder, or the version record); it stays");
    }
    // Only what the updater installed goes: a place the installed record does
    // not list holds a file someone else put there, whatever its bytes.
    std::erase_if(selected.retirements, [&](const Retirement& retirement) {
      std::wstring dir = retirement.dir;
      std::replace(dir.begin(), dir.end(), L'/', L'\\');
      if (installed.Lists(retirement.fileName, dir)) return false;
      win::LogEvent(L"[release] the release retires \"" + retirement.dir + retirement.fileName +
                    L"\", which the installed record does not list (the updater did not install it); it stays");
      return true;
    });

    const std::wstring server = release->MainVersion().value_or(std::wstring());
    const std::wstring local = Window().ReadLocalMainVersion();
    const i18n::MessageCatalogue& m = Messages();
    const std::wstring serverLine = i18n::ValueLine(m, m.Pslnewversion, server);
    selected.result = StageResult::kGoOn;
    switch (CompareMainVersions(local, server, UpdateAll)) {
      case MainVersionCase::kAlreadyNewest:
        Status(serverLine);
        Status(m.Pslcurrentisnew);
        selected.result = StageResult::kNothingToUpdate;
        break;
      case MainVersionCase::kBothKnown:
        Status(serverLine);
        Status(i18n::ValueLine(m, m.Pslcurrentversion, local));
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
