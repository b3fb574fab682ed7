/*
 * Sorts the files found under a release folder into those a manifest lists, those that belong to
 * the updater's own release, and those left out or refused. Each file runs through a chain of
 * tests, and the first that matches decides its fate, so the order of the tests is part of the
 * rules. Private keys and refused names are collected over the whole walk and reported together at
 * the end.
 */
#include "release/release_selection.h"

#include <algorithm>

#include "manifest/entry_rules.h"
#include "release/block_map_file.h"
#include "release/compressed_forms.h"
#include "release/paths.h"
#include "release/release_names.h"
#include "release/secret_files.h"

namespace orv::release {

// On nullopt, warnings and updaterFiles may already hold what was gathered before the failure, so
// their contents mean something only together with a returned list.
std::optional<std::vector<FoundFile>> SelectReleaseFiles(const std::wstring& root, const ReleaseSelection& selection,
                                                         std::vector<FoundFile>* updaterFiles,
                                                         std::vector<std::wstring>& warnings, std::wstring& error) {
  std::optional<std::vector<FoundFile>> found = WalkReleaseFolder(root, error);
  if (!found) return std::nullopt;
  std::vector<std::wstring> leftOut;
  for (const std::wstring& path : selection.leftOut) leftOut.push_back(FullPath(path));
  const std::wstring key = selection.key.empty() ? std::wstring() : FullPath(selection.key);
  std::vector<FoundFile> files;
  std::vector<std::wstring> refused;
  std::vector<std::wstring> privateKeys;
  for (FoundFile& file : *found) {
    // The folder is uploaded as it is: a key anywhere in it is published,
    // whether the manifest names it or not.
    if ((key.empty() || !SamePath(key, file.path)) && HoldsPrivateKey(file.path)) {
      privateKeys.push_back(L"\"" + file.RelativePath() + L"\"");
      continue;
    }
    // Only warns and goes on: the name proves nothing, and the file may still be listed.
    if (LooksLikeKeyName(file.fileName)) {
      warnings.push_back(L"\"" + file.RelativePath() + L"\" has a name keys and certificates are given; the release "
                         L"folder is published, so make sure it holds no private key");
    }
    // Must come before the test for the updater's executable, which would otherwise leave that
    // file out with a warning. Without updaterFiles this branch is skipped and the later tests
    // decide.
    if (updaterFiles && IsInUpdaterFolder(file.dir) &&
        manifest::IsUpdaterFilePlace(file.fileName, FolderInsideUpdater(file.dir))) {
      updaterFiles->push_back(std::move(file));
      continue;
    }
    // The updater never replaces itself; block maps are this tool's own, rewritten below.
    if (IsUpdaterExecutable(file.fileName)) {
      warnings.push_back(L"left out \"" + file.RelativePath() + L"\": the updater never replaces itself through the "
                         L"release's files" + (updaterFiles ? L"" : L" (--updater-version publishes " +
                                                std::wstring(kUpdaterFolder) + L"\\" +
                                                std::wstring(manifest::kUpdaterExecutable) +
                                                L" as the updater's own release)"));
      continue;
    }
    if (IsBlockMapFileName(file.fileName)) continue;
    if (IsCompressedFormFile(file.fileName, file.path)) continue;
    if (std::any_of(leftOut.begin(), leftOut.end(), [&](const std::wstring& p) { return SamePath(p, file.path); })) {
      continue;
    }
    if (!key.empty() && SamePath(key, file.path)) {
      error = L"the private key " + file.path + L" lies inside the release folder, which is published";
      return std::nullopt;
    }
    // Comes before RefuseName, so a file that is left out anyway is not also reported as a name to
    // rename.
    if (const std::optional<std::wstring> reason = WhyLeftOut(file.fileName, file.dir)) {
      warnings.push_back(L"left out \"" + file.RelativePath() + L"\": " + *reason);
      continue;
    }
    if (const std::optional<std::wstring> refusal = RefuseName(file.fileName, file.dir)) {
      refused.push_back(L"\"" + file.RelativePath() + L"\" " + *refusal);
      continue;
    }
    files.push_back(std::move(file));
  }
  std::wstring problems;
  if (!privateKeys.empty()) {
    problems = L"the release folder holds private keys, which would be published with it; move them out:";
    for (const std::wstring& name : privateKeys) problems += L"\n  " + name + L" holds a private key";
    // Separates the two parts of the message when both are present; the refused names are appended
    // to the same text.
    if (!refused.empty()) problems += L"\n";
  }
  if (!refused.empty()) {
    problems += std::to_wstring(refused.size()) + (refused.size() == 1 ? L" file name" : L" file names") +
                L" the updater would refuse; rename or remove:";
    for (const std::wstring& text : refused) problems += L"\n  " + text;
  }
  if (!problems.empty()) {
    error = std::move(problems);
    return std::nullopt;
  }
  return files;
}

}  // namespace orv::release
