// From the files of a release folder to the entries of its manifest.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release/manifest_writer.h"
#include "release/release_folder.h"

namespace orv::release {

// `prefix` followed by the file's relative path with "/" between folders.
// "%", "#" and "?" are percent-encoded: the updater sends "%" as it is and a
// URL would end its path at "#" or "?". Other characters stay, since the
// updater encodes what a URL cannot hold.
std::wstring DownAddress(std::wstring_view prefix, std::wstring_view dir, std::wstring_view fileName);

// Whether the tool's own files beside the release's (block maps, compressed
// forms) are written, or only measured for a plan.
enum class FormsOutput { kWrite, kMeasureOnly };

// One entry per file: size, SHA-256, version and download address, and for a
// file of kBlockMapThreshold bytes or more its block map, written beside it
// (block_map_file.h). nullopt and a reason when a file cannot be read or a map
// cannot be written. kMeasureOnly writes no map and names none.
std::optional<std::vector<ReleaseEntry>> DescribeReleaseFiles(const std::vector<FoundFile>& files,
                                                              std::wstring_view prefix, std::wstring& error,
                                                              FormsOutput output = FormsOutput::kWrite);

}  // namespace orv::release
