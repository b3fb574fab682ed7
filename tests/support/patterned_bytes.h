// Test contents whose bytes never repeat in a short cycle: a misplaced join
// or a wrong block changes their digest, and every block of a file is unique.
#pragma once

#include <cstddef>
#include <string>

namespace orv::test {

std::string PatternedBytes(std::size_t size, unsigned seed);

// The block map orv-release would write beside `bytes`.
std::string BlockMapOf(const std::string& bytes);

}  // namespace orv::test
