// Compressed forms and patches for test releases, made with the zstd library
// built for the target, as orv-release makes them.
#pragma once

#include <string>

namespace orv::test {

// `bytes` compressed whole (one frame, its size in the header).
std::string ZstdCompressed(const std::string& bytes, int level = 19);
// A patch that rebuilds `bytes` from `reference`.
std::string ZstdPatch(const std::string& reference, const std::string& bytes, int level = 19);

// Text that compresses as source files do: numbered lines of a few words.
std::string TextLines(std::size_t size, unsigned seed);

}  // namespace orv::test
