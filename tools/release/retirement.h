// Which files a new release retires: those the previous release shipped, or
// retired itself, that the new release lacks.
#pragma once

#include <vector>

#include "base/xml_reader.h"
#include "manifest/retired_files.h"
#include "release/manifest_writer.h"

namespace orv::release {

// The files of `previous` (a manifest as read) that no entry of `entries`
// names, places compared with ASCII letters folded and either separator: for
// each, the version it shipped and the earlier versions its patches apply to,
// so that an installation that skipped releases still knows its copy. Files
// that `previous` retired itself are kept, so that an installation that skips
// this release still retires them on the next one; a file that comes back is
// an entry again and leaves the list. Each version of a place once, in the
// order `previous` gives them. An entry without a digest retires nothing: no
// installed copy can be told to be it.
std::vector<manifest::RetiredFile> RetiredSince(const xml::Document& previous, const std::vector<ReleaseEntry>& entries);

}  // namespace orv::release
