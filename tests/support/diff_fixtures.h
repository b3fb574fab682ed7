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

// The zero-run and diff streams that hold `differences`, one per byte of
// the diff runs.
struct SparseDifferences {
  std::string zeroRuns;
  std::string values;
};
SparseDifferences SplitZeroRuns(const std::string& differences);

// A diff whose header joins files of `oldSize` and `newSize` bytes and whose
// decoded streams are exactly those given (`differences` as SplitZeroRuns
// splits them); in the first form, the differences as they are.
std::string LayOutByteDiff(std::uint64_t oldSize, std::uint64_t newSize, const std::vector<DiffControl>& controls,
                           const std::string& differences, const std::string& extra, const std::string& earlier,
                           bool firstForm = false);

// The first form's diff, byte-wise differences without carries, as an
// orv-release of that form made it.
std::string MakeFirstFormByteDiff(const std::string& earlier, const std::string& file);

// Instructions of a few bytes, many of them with a 32-bit address relative to
// their own end, as a linker lays out code. A second build with `inserted`
// bytes of new code at about a third of the way shifts every address that
// spans the insertion.
std::string MovedCode(std::size_t size, std::size_t inserted, unsigned seed);

}  // namespace orv::test
