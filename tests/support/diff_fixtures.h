// Byte-wise diffs for tests: made as orv-release makes them, or laid out
// from controls and streams of the test's choosing (a patch that lies), and
// an executable-like file whose code moves between two builds.
#pragma once

#include <string>
#include <vector>

#include "base/diff_patch.h"

namespace orv::test {

// The diff that rebuilds `file` from `earlier`, its streams compressed with
// zstd (the extra stream against `earlier`).
std::string MakeByteDiff(const std::string& earlier, const std::string& file);

// A diff whose header joins files of `oldSize` and `newSize` bytes and whose
// decoded streams are exactly those given.
std::string LayOutByteDiff(std::uint64_t oldSize, std::uint64_t newSize, const std::vector<DiffControl>& controls,
                           const std::string& diff, const std::string& extra, const std::string& earlier);

// Instructions of a few bytes, many of them with a 32-bit address relative to
// their own end, as a linker lays out code. A second build with `inserted`
// bytes of new code at about a third of the way shifts every address that
// spans the insertion.
std::string MovedCode(std::size_t size, std::size_t inserted, unsigned seed);

}  // namespace orv::test
