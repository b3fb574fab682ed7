// The files a manifest lists, read as the tool compares releases.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/xml_reader.h"
#include "release/release_plan.h"

namespace orv::release {

// The entries of Struct that the updater would install: a file name, a whole
// size and a 64-digit SHA-256. The compressed whole and the patches are
// taken where their values are whole (a malformed group counts as none).
// nullopt when the manifest has no RootNode or Struct.
std::optional<std::vector<ReleaseFile>> ReadListedFiles(const xml::Document& document);

}  // namespace orv::release
