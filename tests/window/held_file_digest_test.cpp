// The digest a held file takes of its bytes, on its own thread or inline, on
// each SHA-256 path, at every block boundary of its pipeline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sha256.h"
#include "support/temp_folder.h"
#include "win/crypto.h"
#include "win/held_file.h"

namespace orv::test {
namespace {

using win::HeldFile;
using Mode = DigestPipeline::Mode;

constexpr std::size_t kBlock = HeldFile::kBlockSize;
constexpr std::size_t kRound = HeldFile::kBlockSize * HeldFile::kBlockCount;

// Sizes on each side of one block, of two, and of every block in use at once.
const std::size_t kSizes[] = {0,         1,          kBlock - 1, kBlock,     kBlock + 1,        2 * kBlock - 1,
                              2 * kBlock, kRound - 1, kRound,     kRound + 1, 3 * kRound + 4099};

struct Way {
  const char* name;
  win::Sha256Path path;
  Mode mode;
};
// The path without the extensions is the one the variable forces; the
// default is this machine's own choice.
std::vector<Way> Ways() {
  std::vector<Way> ways = {{"default path, threaded", win::ChosenSha256Path(), Mode::kThreaded},
                           {"default path, inline", win::ChosenSha256Path(), Mode::kInline},
                           {"no extensions, threaded", win::kSha256PathWithoutExtensions, Mode::kThreaded},
                           {"no extensions, inline", win::kSha256PathWithoutExtensions, Mode::kInline},
                           {"Windows CNG, threaded", win::Sha256Path::kSystem, Mode::kThreaded}};
  return ways;
}

std::string Bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 23);
  }
  return bytes;
}

// The reference: the portable compression over the whole at once.
std::string ExpectedHex(const std::string& bytes) {
  Sha256Hasher hasher(&Sha256BlocksPortable);
  hasher.Add(bytes);
  return win::ToHex(hasher.Finish());
}

// Writes `bytes` in parts as WinHTTP hands them out: 64 KiB, then an odd size,
// then whatever is left in one part.
bool WriteInParts(HeldFile& file, const std::string& bytes, std::wstring& error) {
  std::size_t offset = 0;
  const std::size_t parts[] = {64 * 1024, 1000, 64 * 1024, 7};
  for (std::size_t i = 0; offset < bytes.size(); ++i) {
    const std::size_t size = i < 40 ? std::min(parts[i % 4], bytes.size() - offset) : bytes.size() - offset;
    if (!file.Write(bytes.data() + offset, size, error)) return false;
    offset += size;
  }
  return true;
}

TEST(HeldFileDigest, IsRightForEverySizeOnEveryPath) {
  TempFolder folder;
  for (const Way& way : Ways()) {
    for (std::size_t size : kSizes) {
      const std::string bytes = Bytes(size, static_cast<unsigned>(size));
      const std::wstring path = folder / (L"f" + std::to_wstring(size) + L".bin");
      std::wstring error;
      HeldFile file(path, way.path, way.mode);
      ASSERT_TRUE(file.Open(static_cast<std::int64_t>(size), error)) << error;
      ASSERT_TRUE(WriteInParts(file, bytes, error)) << error;
      ASSERT_TRUE(file.Commit(error)) << way.name << ", " << size << ": " << error;
      EXPECT_EQ(file.Sha256Hex(), std::optional<std::string>(ExpectedHex(bytes))) << way.name << ", " << size;
      EXPECT_EQ(file.Size(), size);
      file.Close();
      EXPECT_EQ(ReadFileBytes(path), bytes) << way.name << ", " << size << ": written whole and in order";
    }
  }
}

TEST(HeldFileDigest, ContinuedFileIsDigestedFromItsHeldBytesOn) {
  TempFolder folder;
  // Held and appended lengths on either side of the block boundaries.
  const std::pair<std::size_t, std::size_t> cases[] = {
      {1, 0},          {1, 1},          {kBlock - 1, 1},      {kBlock, kBlock},     {kBlock + 1, kBlock - 1},
      {kRound, 1},     {kRound + 1, kRound}, {3 * kBlock - 5, 2 * kRound + 9}};
  for (const Way& way : Ways()) {
    for (const auto& [held, appended] : cases) {
      const std::string whole = Bytes(held + appended, static_cast<unsigned>(held * 7 + appended));
      const std::wstring path = folder / L"part.bin";
      ASSERT_TRUE(WriteFileBytes(path, whole.substr(0, held)));
      std::wstring error;
      HeldFile file(path, way.path, way.mode);
      std::uint64_t found = 0;
      ASSERT_TRUE(file.HoldExisting(found, error)) << error;
      ASSERT_EQ(found, held);
      ASSERT_TRUE(file.Continue(static_cast<std::int64_t>(held), static_cast<std::int64_t>(appended), error)) << error;
      ASSERT_TRUE(WriteInParts(file, whole.substr(held), error)) << error;
      ASSERT_TRUE(file.Commit(error)) << error;
      EXPECT_EQ(file.Sha256Hex(), std::optional<std::string>(ExpectedHex(whole)))
          << way.name << ", held " << held << " + " << appended;
      EXPECT_EQ(file.Size(), whole.size());
      file.Close();
      EXPECT_EQ(ReadFileBytes(path), whole) << way.name << ", held " << held << " + " << appended;
    }
  }
}

TEST(HeldFileDigest, HoldWholeDigestsAFileAlreadyThere) {
  TempFolder folder;
  for (const Way& way : Ways()) {
    for (std::size_t size : kSizes) {
      const std::string bytes = Bytes(size, static_cast<unsigned>(size) + 1);
      const std::wstring path = folder / L"staged.bin";
      ASSERT_TRUE(WriteFileBytes(path, bytes));
      std::wstring error;
      HeldFile file(path, way.path, way.mode);
      ASSERT_TRUE(file.HoldWhole(error)) << error;
      EXPECT_EQ(file.Sha256Hex(), std::optional<std::string>(ExpectedHex(bytes))) << way.name << ", " << size;
      EXPECT_EQ(file.Size(), size);
    }
  }
}

TEST(HeldFileDigest, KeptMidwayHoldsEveryByteWrittenInOrder) {
  TempFolder folder;
  for (const Way& way : Ways()) {
    const std::string bytes = Bytes(kRound + kBlock / 2 + 3, 5);
    const std::wstring path = folder / L"broken.bin";
    std::wstring error;
    {
      HeldFile file(path, way.path, way.mode);
      ASSERT_TRUE(file.Open(-1, error)) << error;
      ASSERT_TRUE(WriteInParts(file, bytes, error)) << error;
      // The transfer breaks off here: no Commit.
      ASSERT_TRUE(file.Keep(error)) << error;
    }
    EXPECT_EQ(ReadFileBytes(path), bytes) << way.name;
    // And a file let go without Keep or Commit ends its digest quietly.
    HeldFile dropped(folder / L"dropped.bin", way.path, way.mode);
    ASSERT_TRUE(dropped.Open(-1, error)) << error;
    ASSERT_TRUE(WriteInParts(dropped, bytes, error)) << error;
  }
}

}  // namespace
}  // namespace orv::test
