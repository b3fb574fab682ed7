// Stage 2: which files of the manifest the update replaces.
#include "base/text_rules.h"
#include "job/job_rules.h"
#include "job/update_job.h"
#include "manifest/local_version_record.h"
#include "win/unicode.h"

namespace orv::job {
namespace {

constexpr wchar_t kUpdaterExecutable[] = L"Orv_Update.exe";
constexpr wchar_t kFullWidthExclamation[] = L"！";

// Rules 1 to 4: the entry names a file, has an address, is not the updater
// itself, and stays inside the folders it is joined to.
bool IsCandidate(const manifest::ManifestEntry& entry) {
  return !entry.fileName.empty() && !entry.downAddress.empty() && !SameValue(entry.fileName, kUpdaterExecutable) &&
         IsPlaceInside(entry.fileName, entry.dir);
}

}  // namespace

void TGetUpdateFilesthread::AddDownloadInfo(const manifest::ManifestEntry& entry) {
  try {
    DownloadList_.push_back(TDownFilesInfo{entry.fileName, entry.plugName, entry.plugType, entry.instruction,
                                           entry.createDate, entry.updateDate, entry.version, entry.plugFileType,
                                           entry.dir, BaseUrl + entry.downAddress, entry.size, entry.sha256});
  } catch (...) {
    // The entry stays out of the list.
  }
}

int TGetUpdateFilesthread::SelectFiles() {
  try {
    Status(Messages().Pslcheckupdatefile);
    const xml::ParseResult parsed = xml::ParseDocument(ManifestText_, win::SystemCodePageDecoder());
    if (!parsed) return -1;
    // A document without RootNode is no manifest: ending here keeps it from
    // being stored as the local version record.
    const std::optional<xml::Node> root = manifest::FindChild(parsed.Value().Top(), manifest::kRootNode);
    if (!root) return -1;
    if (const std::optional<xml::Node> main = manifest::FindChild(*root, manifest::kMainVersion)) {
      const std::optional<std::wstring> text = manifest::ElementText(*main);
      if (!text) return -1;
      ServerMainVersion_ = *text;
    }
    if (const std::optional<xml::Node> files = manifest::FindChild(*root, manifest::kStruct)) {
      // One reading of the local record serves every entry.
      const manifest::LocalVersionRecord installed = manifest::LocalVersionRecord::Load(AppDir());
      for (const xml::Node node : manifest::StructEntries(*files)) {
        const std::optional<manifest::ManifestEntry> entry = manifest::ReadEntry(node);
        if (!entry || !IsCandidate(*entry)) continue;
        const std::optional<std::wstring> installedVersion = installed.FindFileVersion(entry->fileName, entry->dir);
        if (!installedVersion) continue;
        if (UpdateAll || !SameValue(*installedVersion, entry->version)) AddDownloadInfo(*entry);
      }
    }

    const std::wstring local = environment_.window.ReadLocalMainVersion();
    const i18n::MessageCatalogue& m = Messages();
    const std::wstring serverLine = m.Pslnewversion + ServerMainVersion_ + kFullWidthExclamation;
    switch (CompareMainVersions(local, ServerMainVersion_, UpdateAll)) {
      case MainVersionCase::kAlreadyNewest:
        Status(serverLine);
        Status(m.Pslcurrentisnew);
        return -2;
      case MainVersionCase::kBothKnown:
        Status(serverLine);
        Status(m.Pslcurrentversion + local + kFullWidthExclamation);
        return 1;
      case MainVersionCase::kLocalUnknown:
        Status(serverLine);
        Status(m.Pslcurrentnofind);
        return 1;
      case MainVersionCase::kServerUnknown:
        return 1;
    }
    return 1;
  } catch (...) {
    return -1;
  }
}

}  // namespace orv::job
