// Which files of a release an update replaces. Platform-free apart from the
// record it consults.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "job/download_record.h"
#include "manifest/local_version_record.h"
#include "manifest/release.h"

namespace orv::job {

// Every file of `release`, in release order, that names a file, has an
// address, is not the updater itself, names a place inside the installation
// but outside the updater's folder (`updaterFolder`, the last component of
// AppDir: see manifest::IsInstallCandidate), and whose
// installed version in `installed` differs from the release's (or every such
// file when `updateAll`). A record that cannot be read lists no file, so every
// candidate is selected. Download addresses are joined to `baseUrl` as written.
DownloadList SelectDownloads(const manifest::Release& release, const manifest::LocalVersionRecord& installed,
                             bool updateAll, std::wstring_view baseUrl, std::wstring_view updaterFolder);

// A place the release retires, with every version of it that goes.
struct Retirement {
  std::wstring fileName;
  std::wstring dir;
  std::vector<std::wstring> sha256s;  // lower-case hexadecimal
  // Folders of `dir`, relative and innermost first ("a\b\", "a\"), that may
  // go once the removal leaves them empty: those no entry of the release
  // lies in. The release's own files named them, so the release made them;
  // a folder that still holds anything stays whatever this says.
  std::vector<std::wstring> folders;
};

// The places `release` retires that an update may touch (manifest::MayRetire
// with `updaterFolder`), each once, in the order the release first names
// them. A place that an entry of the release names is left out: the file came
// back, and it is installed, not removed. Places compare with ASCII letters
// folded and "/" as "\", as Windows opens them. Each place an update may not
// touch goes to `passedOver` (dir and file name joined), when given.
std::vector<Retirement> SelectRetirements(const manifest::Release& release, std::wstring_view updaterFolder,
                                          std::vector<std::wstring>* passedOver = nullptr);

}  // namespace orv::job
