// The block maps orv-release writes beside a release's large files, signs
// into their entries, and checks again in verify.
#include <gtest/gtest.h>

#include <functional>

#include "base/block_map.h"
#include "manifest/release.h"
#include "release_tool.h"
#include "support/patterned_bytes.h"
#include "support/signed_release.h"
#include "support/temp_folder.h"

namespace orv::test {
namespace {



// Widens char by char, which is enough for the ASCII hex digits passed here but would garble
// UTF-8.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A release folder with files at, above and just below the size from which maps are made, plus the
// tool runs over it. The manifest goes beside the release folder, so it is not among the files
// listed.
class BlockMapRelease {
 public:
  // EXPECT is used because gtest's ASSERT macros return from the function and cannot stand in a
  // constructor.
  BlockMapRelease() {
    EXPECT_TRUE(WriteFileBytes(Root() + L"big.dat", big));
    EXPECT_TRUE(WriteFileBytes(Root() + L"sub\\large.bin", large));
    EXPECT_TRUE(WriteFileBytes(Root() + L"small.dat", small));
  }
  ToolRun Manifest() const {
    // With --first no previous manifest is needed, so the same command can be run again over the
    // same folder.
    return RunReleaseTool({L"manifest", L"--root", Root(), L"--main-version", L"2.1", L"--first", L"--key",
                           TestPrivateKeyPath(), L"--out", ManifestPath(), L"--base-url-path", L"files/"});
  }
  ToolRun Verify() const {
    return RunReleaseTool(
        {L"verify", L"--manifest", ManifestPath(), L"--root", Root(), L"--public-key", TestPublicKeyText()});
  }
  std::wstring Root() const { return folder_ / L"release\\"; }
  std::wstring ManifestPath() const { return folder_ / L"Version.xml"; }

  const std::string big = PatternedBytes(1 << 20, 1);           // exactly the threshold
  // Above the threshold of 1048576 bytes and in a subfolder, to show the map's path there.
  const std::string large = PatternedBytes(1200000, 2);
  const std::string small = PatternedBytes((1 << 20) - 1, 3);  // one byte below it

 private:
  TempFolder folder_;
};

TEST(BlockMapCommand, LargeFilesGetASignedMapBesideThem) {
  const BlockMapRelease release;
  // A second run finds the first run's maps in the folder and lists them no more than the first did.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const ToolRun tool = release.Manifest();
    ASSERT_EQ(tool.exitCode, 0u) << tool.err;
    EXPECT_EQ(ReadFileBytes(release.Root() + L"big.dat.orv-blockmap"), BlockMapOf(release.big));
    EXPECT_EQ(ReadFileBytes(release.Root() + L"sub\\large.bin.orv-blockmap"), BlockMapOf(release.large));
    EXPECT_FALSE(FileExists(release.Root() + L"small.dat.orv-blockmap"));

    const std::string bytes = ReadFileBytes(release.ManifestPath());
    const manifest::ReleaseReading reading = manifest::ReadRelease(bytes, TestTrust(), std::nullopt);
    ASSERT_TRUE(reading.release) << std::string(reading.refusal.begin(), reading.refusal.end());
    const std::vector<manifest::ReleaseFile>& files = reading.release->Files();
    ASSERT_EQ(files.size(), 3u) << "no map is an entry";
    struct Expected {
      std::wstring_view fileName, blockMap;
      const std::string* map;
    };
    // Named variables, because the table below keeps pointers to them.
    const std::string bigMap = BlockMapOf(release.big);
    const std::string largeMap = BlockMapOf(release.large);
    // The order is that of the relative paths: big.dat, small.dat, sub\large.bin, as "sm" sorts
    // before "su". The file name comes without its folder, while the map's path has it, with
    // forward slashes after the base path files/.
    const Expected expected[] = {{L"big.dat", L"files/big.dat.orv-blockmap", &bigMap},
                                 {L"small.dat", L"", nullptr},
                                 {L"large.bin", L"files/sub/large.bin.orv-blockmap", &largeMap}};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(files[i].fileName, expected[i].fileName);
      EXPECT_EQ(files[i].blockMap, expected[i].blockMap);
      // small.dat has no map, so there is no size or digest to compare.
      if (expected[i].map) {
        EXPECT_EQ(files[i].blockMapSize, expected[i].map->size());
        EXPECT_EQ(files[i].blockMapSha256, Wide(Sha256Hex(*expected[i].map)));
      }
    }
    EXPECT_NE(bytes.find("<blockmapsize>" + std::to_string(bigMap.size()) + "</blockmapsize>"), std::string::npos);
  }

  // The map's values are signed like every other value.
  std::string bytes = ReadFileBytes(release.ManifestPath());
  const std::string digest = Sha256Hex(BlockMapOf(release.big));
  // Changes one hex digit into another, so length and form stay right and just the value differs
  // from what was signed. The digest is known to be in the text: the loop has compared it with the
  // entry.
  bytes.replace(bytes.find(digest), 1, digest[0] == 'a' ? "b" : "a");
  EXPECT_FALSE(manifest::ReadRelease(bytes, TestTrust(), std::nullopt).release);
}

TEST(BlockMapCommand, VerifyChecksTheMaps) {
  struct Case {
    const char* what;
    std::function<void(const BlockMapRelease&)> change;
    const char* expected;  // in the report; empty: verify passes
  };
  const Case cases[] = {
      {"untouched", [](const BlockMapRelease&) {}, ""},
      {"a stale map no entry names", [](const BlockMapRelease& r) {
         // small.dat is below the threshold and its entry names no map, so this file must not be
         // reported as changed or extra.
         WriteFileBytes(r.Root() + L"small.dat.orv-blockmap", BlockMapOf(r.small));
       }, ""},
      {"a map changed", [](const BlockMapRelease& r) {
         std::string map = ReadFileBytes(r.Root() + L"big.dat.orv-blockmap");
         // Inverting the byte is sure to change it and keeps the size, so the SHA-256 is what has
         // to catch it.
         map[40] = static_cast<char>(~map[40]);
         WriteFileBytes(r.Root() + L"big.dat.orv-blockmap", map);
       }, "changed: the block map of big.dat (its size or SHA-256 differs from the entry)"},
      {"a map removed", [](const BlockMapRelease& r) {
         ::DeleteFileW((r.Root() + L"sub\\large.bin.orv-blockmap").c_str());
       }, "missing: the block map of sub\\large.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new folder, since the change would otherwise carry over into the next one.
    const BlockMapRelease release;
    ASSERT_EQ(release.Manifest().exitCode, 0u);
    c.change(release);
    const ToolRun run = release.Verify();
    // The findings are looked for on standard output, where verify writes its report.
    if (*c.expected == '\0') {
      EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
    } else {
      EXPECT_NE(run.exitCode, 0u);
      EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
    }
  }
}

}  // namespace
}  // namespace orv::test
