// orv-release layout --root FOLDER --manifest MANIFEST --updater UPDATER --out INSTALL [--json]
#include <windows.h>

#include "manifest/entry_rules.h"
#include "release/commands.h"
#include "release/console_output.h"
#include "release/json_writer.h"
#include "release/manifest_files.h"
#include "release/manifest_signing.h"
#include "release/paths.h"
#include "release/release_folder.h"
#include "release/release_names.h"
#include "win/crypto.h"
#include "win/handle.h"
#include "win/system_error.h"
#include "win/whole_file.h"

namespace orv::release {
namespace {

// What a layout has made so far; all of it goes again unless the layout is
// marked complete, so a failed layout leaves the place as it found it.
class MadeSoFar {
 public:
  MadeSoFar() = default;
  // A copy would delete the same paths a second time when it is destroyed.
  MadeSoFar(const MadeSoFar&) = delete;
  MadeSoFar& operator=(const MadeSoFar&) = delete;
  ~MadeSoFar() {
    if (complete_) return;
    // Backwards, because a folder can be removed only once the files and folders made in it are
    // gone. RemoveDirectoryW refuses a folder that is not empty, so one that has meanwhile
    // received something else stays. Failures here are passed over.
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
      made->second ? ::RemoveDirectoryW(made->first.c_str()) : ::DeleteFileW(made->first.c_str());
    }
  }

  // Creates the folder `path` (with a trailing backslash) and those above it
  // up to one that exists.
  bool Folder(const std::wstring& path) {
    std::vector<std::wstring> missing;
    std::wstring at = path;
    while (!at.empty() && !IsExistingFolder(at)) {
      missing.push_back(at);
      at.pop_back();
      const std::size_t slash = at.find_last_of(L"\\/");
      if (slash == std::wstring::npos) break;
      at.resize(slash + 1);
    }
    // Outermost first, as CreateDirectoryW makes one level only. Each is recorded as soon as it
    // exists, so a chain that breaks off halfway is undone too.
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
      if (!::CreateDirectoryW(folder->c_str(), nullptr)) return false;
      made_.emplace_back(*folder, true);
    }
    return true;
  }
  bool Copy(const std::wstring& from, const std::wstring& to) {
    // TRUE makes the copy fail when the target exists. Nothing is overwritten, and `made_` holds
    // only files this layout created, which the destructor may delete.
    if (!::CopyFileW(from.c_str(), to.c_str(), TRUE)) return false;
    made_.emplace_back(to, false);
    return true;
  }
  bool Write(const std::wstring& to, const std::string& bytes) {
    // ReplaceWholeFile would write over an existing file, so that case is refused first, for the
    // same reason as in Copy.
    if (win::IsExistingFile(to) || !win::ReplaceWholeFile(to, bytes)) return false;
    made_.emplace_back(to, false);
    return true;
  }
  void Complete() { complete_ = true; }

 private:
  std::vector<std::pair<std::wstring, bool>> made_;  // path, and whether it is a folder
  bool complete_ = false;
};

bool IsEmptyFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW data{};
  win::FindHandle find(::FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                          nullptr, 0));
  if (!find) return true;
  do {
    const std::wstring name = data.cFileName;
    // Windows lists these two in ordinary folders, even in one that holds nothing.
    if (name != L"." && name != L"..") return false;
  } while (::FindNextFileW(find.Get(), &data));
  return true;
}

// The files directly in `folder` (with its trailing backslash).
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  // Subfolders are left out. A folder that cannot be searched gives an empty list, just like one
  // without files, and RunLayout reports both as missing language files.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data{};
  win::FindHandle find(::FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                          nullptr, 0));
  if (!find) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(data.cFileName);
  } while (::FindNextFileW(find.Get(), &data));
  return names;
}

}  // namespace

int RunLayout(const CommandLine& line) {
  std::wstring error;
  const bool json = line.Switch(L"json");
  // Has to come before the first PrintOut, so that standard output holds the JSON document alone.
  if (json) KeepStandardOutputForJson();
  const std::wstring manifestPath = *line.Option(L"manifest");
  const std::wstring updater = FullPath(*line.Option(L"updater"));
  const std::wstring outGiven = *line.Option(L"out");
  if (error = WhyNotAFolder(*line.Option(L"root"), L"the release folder"); !error.empty()) return Fail(error);
  const std::wstring root = WithTrailingBackslash(FullPath(*line.Option(L"root")));
  const std::wstring out = WithTrailingBackslash(FullPath(outGiven));
  // Tested without the trailing backslash, which the path of a file does not have.
  if (win::IsExistingFile(FullPath(outGiven))) return Fail(L"the installation folder " + outGiven + L" is a file");
  // An installation is laid out once; files there may be a user's.
  if (IsExistingFolder(out) && !IsEmptyFolder(out)) {
    return Fail(L"the installation folder " + outGiven + L" is not empty; lay out a first installation in a new folder");
  }
  if (!win::IsExistingFile(updater)) return Fail(L"the updater " + *line.Option(L"updater") + L" does not exist");
  const std::wstring updaterFolder = updater.substr(0, updater.find_last_of(L"\\/") + 1);
  const std::wstring languageFolder = updaterFolder + L"language\\";
  const std::vector<std::wstring> languageFiles = FilesIn(languageFolder);
  if (languageFiles.empty()) {
    return Fail(L"the updater's language files are missing: " + languageFolder + L" holds none");
  }
  // The bytes are kept beside the parsed document because they are written out unchanged as
  // Version.xml at the end.
  const std::optional<std::string> bytes = win::ReadWholeFile(manifestPath);
  if (!bytes) return Fail(L"cannot read " + manifestPath);
  const std::optional<xml::Document> document = ParseManifest(*bytes, error);
  if (!document) return Fail(manifestPath + L": " + error);
  const std::optional<std::vector<ReleaseFile>> files = ReadListedFiles(*document);
  if (!files || files->empty()) return Fail(manifestPath + L" lists no file to install");

  // Every file as the manifest signs it, before anything is made.
  std::vector<std::wstring> problems;
  // Problems are collected instead of ending at the first, so one run names every file that is
  // refused, missing or changed.
  for (const ReleaseFile& file : *files) {
    if (const std::optional<std::wstring> refusal = RefusePlace(file.fileName, file.dir)) {
      problems.push_back(L"refused by the updater: " + file.Place() + L" (" + *refusal + L")");
      continue;
    }
    const std::optional<win::FileDigest> digest = win::Sha256OfFile(root + file.dir + file.fileName);
    if (!digest) {
      problems.push_back(L"missing: " + file.Place());
      continue;
    }
    const std::string hex = win::ToHex(digest->sha256);
    // An exact comparison, so `file.sha256` has to be in the same letter case as ToHex writes.
    if (digest->size != file.size || std::wstring(hex.begin(), hex.end()) != file.sha256) {
      problems.push_back(L"changed: " + file.Place() + L" (its size or SHA-256 differs from the manifest)");
    }
  }
  if (!problems.empty()) {
    std::wstring text = L"the release folder does not hold the release " + manifestPath + L" signs:";
    for (const std::wstring& problem : problems) text += L"\n  " + problem;
    return Fail(text);
  }

  // From here on every return before Complete removes what was made. The message for Fail is put
  // together before `made` is destroyed, so the deletions cannot change the system error it
  // reports.
  MadeSoFar made;
  if (!made.Folder(out)) return Fail(L"cannot create " + out + L": " + win::DescribeSystemError(::GetLastError()));
  for (const ReleaseFile& file : *files) {
    // `file.dir` is put straight between folder and name, so it is either empty or ends in a
    // backslash. Two entries with the same place make the second copy fail, and with it the
    // layout.
    if (!made.Folder(out + file.dir) || !made.Copy(root + file.dir + file.fileName, out + file.dir + file.fileName)) {
      return Fail(L"cannot copy " + file.Place() + L" into " + out + L": " +
                  win::DescribeSystemError(::GetLastError()));
    }
  }
  const std::wstring record = out + L"Version.xml";
  // Refused if the release itself has put a file of this name at the top of the installation.
  if (!made.Write(record, *bytes)) return Fail(L"cannot write " + record);
  const std::wstring updaterOut = out + std::wstring(kUpdaterFolder) + L"\\";
  // Asking for the language folder creates the updater's folder above it as well. The updater is
  // stored under its fixed name, whatever the given file is called.
  if (!made.Folder(updaterOut + L"language\\") ||
      !made.Copy(updater, updaterOut + std::wstring(manifest::kUpdaterExecutable))) {
    return Fail(L"cannot copy the updater into " + updaterOut + L": " + win::DescribeSystemError(::GetLastError()));
  }
  for (const std::wstring& name : languageFiles) {
    if (!made.Copy(languageFolder + name, updaterOut + L"language\\" + name)) {
      return Fail(L"cannot copy " + languageFolder + name + L": " + win::DescribeSystemError(::GetLastError()));
    }
  }
  // Only after the last copy; from here the destructor leaves everything in place.
  made.Complete();
  if (json) {
    PrintJson(JsonWriter()
                  .BeginObject()
                  .Field(L"command", L"layout")
                  .Field(L"out", outGiven)
                  .Field(L"files", std::uint64_t{files->size()})
                  .Field(L"languageFiles", languageFiles)
                  .EndObject()
                  .Text());
    return kExitOk;
  }
  PrintOut(L"laid out " + outGiven + L": " + std::to_wstring(files->size()) + L" files of the release, Version.xml, " +
           std::wstring(kUpdaterFolder) + L"\\" + std::wstring(manifest::kUpdaterExecutable) + L" and " +
           std::to_wstring(languageFiles.size()) + L" language files\n");
  return kExitOk;
}

}  // namespace orv::release
