// Which files of a release an update replaces. Platform-free apart from the
// record it consults.
#pragma once

#include <string_view>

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

}  // namespace orv::job
