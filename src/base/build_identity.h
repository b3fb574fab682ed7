// What tells one build of the updater from another built from the same
// sources: its version, the publisher's keys it believes and the scheme it
// fetches its update source with. Each program
// links one definition (made by CMake from cmake/build_identity.cpp.in), so
// that an updater with other keys or another version is a relink, not a
// rebuild.
#pragma once

namespace orv::build {

// The updater's own version, as its release names it (the CMake project's
// VERSION in the program itself).
const wchar_t* UpdaterVersion();

// The publisher's public keys (base64 of X then Y, separated by ";"); a release
// manifest signed with any of them is believed.
const char* UpdatePublicKeys();

// "http" or "https": the scheme of the manifest URL (the UpdateScheme setting).
const wchar_t* UpdateScheme();

}  // namespace orv::build
