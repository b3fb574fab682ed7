// Version manifests for tests, as UTF-8 bytes.
#pragma once

#include <string>
#include <vector>

namespace orv::test {

struct ManifestEntrySpec {
  std::string fileName;
  std::string dir;
  std::string version;
  std::string downAddress;
  std::string extra = {};  // further raw XML inside the entry
};

// <RootNode><mainversion>..</mainversion><Struct><File>...</File>...</Struct></RootNode>
std::string BuildManifest(const std::string& mainVersion, const std::vector<ManifestEntrySpec>& entries);

}  // namespace orv::test
