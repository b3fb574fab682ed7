// Which files of a release folder a manifest lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "release/release_folder.h"

namespace orv::release {

struct ReleaseSelection {
  std::vector<std::wstring> leftOut;  // files of the tool's own run (the manifests it reads and writes)
  std::wstring key;                   // the private key the run signs with; empty when it signs nothing
};

// The release's files: Orv_Update.exe, block maps, the updater's folder, a stale version
// record and the manifests themselves left out (a warning names each file of
// the updater's folder and the record, since a folder laid out as installed may
// hold them), names the updater could not install refused: every one of them,
// one line each with its reason, so that one run shows all there is to rename.
// With `updaterFiles`, the updater's own files in its folder (its executable
// and its language files) go there instead of being left out.
std::optional<std::vector<FoundFile>> SelectReleaseFiles(const std::wstring& root, const ReleaseSelection& selection,
                                                         std::vector<FoundFile>* updaterFiles,
                                                         std::vector<std::wstring>& warnings, std::wstring& error);

}  // namespace orv::release
