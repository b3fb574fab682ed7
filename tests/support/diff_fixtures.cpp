#include "support/diff_fixtures.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <span>

#include "base/binary_diff.h"
#include "base/suffix_array.h"
#include "support/zstd_fixtures.h"

namespace orv::test {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

SparseDifferences SplitZeroRuns(const std::string& differences) {
  SparseDifferences out;
  for (std::size_t at = 0; at < differences.size();) {
    const std::size_t values = differences.find_first_not_of('\0', at);
    const std::size_t zeros = (values == std::string::npos ? differences.size() : values) - at;
    const std::size_t end = std::min(differences.find('\0', at + zeros), differences.size());
    AppendLeb128(out.zeroRuns, zeros);
    AppendLeb128(out.zeroRuns, end - at - zeros);
    out.values += differences.substr(at + zeros, end - at - zeros);
    at = end;
  }
  return out;
}

std::string LayOutByteDiff(std::uint64_t oldSize, std::uint64_t newSize, const std::vector<DiffControl>& controls,
                           const std::string& differences, const std::string& extra, const std::string& earlier,
                           bool firstForm) {
  const SparseDifferences sparse = firstForm ? SparseDifferences{"", differences} : SplitZeroRuns(differences);
  const std::string streams[4] = {ZstdCompressed(EncodeDiffControls(controls)),
                                  firstForm ? "" : ZstdCompressed(sparse.zeroRuns), ZstdCompressed(sparse.values),
                                  ZstdPatch(earlier, extra)};
  std::string out = WriteDiffHeader(
      {oldSize, newSize, streams[0].size(), streams[1].size(), streams[2].size(), streams[3].size(), firstForm});
  for (const std::string& stream : streams) out += stream;
  return out;
}

std::string MakeByteDiff(const std::string& earlier, const std::string& file) {
  const std::vector<std::int32_t> suffixes = SuffixArray(Bytes(earlier));
  const std::vector<DiffControl> controls = FindDiffControls(Bytes(earlier), Bytes(file), suffixes);
  const DiffStreams streams = MakeDiffStreams(Bytes(earlier), Bytes(file), controls);
  const std::string parts[4] = {ZstdCompressed(EncodeDiffControls(controls)), ZstdCompressed(streams.zeroRuns),
                                ZstdCompressed(streams.bytes.substr(0, streams.diffBytes)),
                                ZstdPatch(earlier, streams.bytes.substr(streams.diffBytes))};
  std::string out = WriteDiffHeader(
      {earlier.size(), file.size(), parts[0].size(), parts[1].size(), parts[2].size(), parts[3].size()});
  for (const std::string& part : parts) out += part;
  return out;
}

std::string MakeFirstFormByteDiff(const std::string& earlier, const std::string& file) {
  const std::vector<std::int32_t> suffixes = SuffixArray(Bytes(earlier));
  const std::vector<DiffControl> controls = FindDiffControls(Bytes(earlier), Bytes(file), suffixes);
  std::string differences, extra;
  std::uint64_t newAt = 0, oldAt = 0;
  for (const DiffControl& control : controls) {
    for (std::uint64_t i = 0; i < control.diffLength; ++i) {
      differences.push_back(static_cast<char>(file[newAt + i] - earlier[oldAt + i]));
    }
    extra += file.substr(newAt + control.diffLength, control.extraLength);
    newAt += control.diffLength + control.extraLength;
    oldAt += control.diffLength + control.seek;
  }
  return LayOutByteDiff(earlier.size(), file.size(), controls, differences, extra, earlier, true);
}

std::string MovedCode(std::size_t size, std::size_t inserted, unsigned seed) {
  // Instructions by their start and kind, then addresses resolved once the
  // layout is known, so that code after the insertion moves as a block.
  std::mt19937 random(seed);
  struct Instruction {
    std::size_t at;
    std::uint32_t opcode;
    std::size_t target;  // a call's target (an instruction's index); its own index when it has none
  };
  std::vector<Instruction> code;
  for (std::size_t at = 0; at < size;) {
    const bool call = random() % 3 == 0;
    code.push_back({at, static_cast<std::uint32_t>(random()), code.size()});
    at += call ? 5 : 1 + random() % 4;
    if (call) code.back().target = random() % (size / 3 + 1);  // an index; clamped below
  }
  const std::size_t cut = code.size() / 3;
  std::mt19937 fresh(seed + 1000);
  std::string out;
  const auto lay = [&](std::size_t shift, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const Instruction& in = code[i];
      const std::size_t next = i + 1 < code.size() ? code[i + 1].at : size;
      if (in.target != i && next - in.at == 5) {
        const std::size_t target = code[std::min(in.target, code.size() - 1)].at;
        const std::size_t own = in.at + (i >= cut ? shift : 0);
        const std::size_t where = target + (std::min(in.target, code.size() - 1) >= cut ? shift : 0);
        const auto relative = static_cast<std::uint32_t>(where - (own + 5));
        out.push_back(static_cast<char>(0xE8));
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>(relative >> (8 * b)));
      } else {
        for (std::size_t b = 0; b < next - in.at; ++b) out.push_back(static_cast<char>(in.opcode >> (8 * (b % 4))));
      }
    }
  };
  lay(inserted, 0, cut);
  for (std::size_t i = 0; i < inserted; ++i) out.push_back(static_cast<char>(fresh()));
  lay(inserted, cut, code.size());
  return out;
}

}  // namespace orv::test
