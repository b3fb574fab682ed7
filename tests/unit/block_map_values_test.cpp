// An entry's block map values: read only from the signed content, all three
// or none, and carried to the download records.
#include <gtest/gtest.h>

#include "job/selection.h"
#include "manifest/block_map_values.h"
#include "manifest/release.h"
#include "support/manifest_builder.h"
#include "support/signed_release.h"

namespace orv::manifest {
namespace {

// The 64 hex digits of a SHA-256, with capitals among them so that the release test can see them
// turned into lower case.
const std::string kDigest = "ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789";

// Three outcomes are told apart. With all three texts empty there is no map and no problem, since
// an entry need not have one. A full valid set gives values, and a partial set gives a problem and
// no values. A negative size is a problem as well, and so is 2^50.
TEST(BlockMapValues, AllThreeOrNone) {
  const std::wstring digest(kDigest.begin(), kDigest.end());
  struct Case {
    std::wstring_view address, size, sha256;
    bool map;
    bool problem;
  };
  const Case cases[] = {
      {L"", L"", L"", false, false},
      {L"files/a.orv-blockmap", L"1032", digest, true, false},
      {L"files/a.orv-blockmap", L"", L"", false, true},
      {L"", L"1032", digest, false, true},
      {L"files/a.orv-blockmap", L"1032", L"", false, true},
      {L"files/a.orv-blockmap", L"-1", digest, false, true},
      {L"files/a.orv-blockmap", L"1125899906842624", digest, false, true},  // 2^50
      {L"files/a.orv-blockmap", L"1032", digest.substr(1), false, true},
      {L"files/a.orv-blockmap", L"1032", L"g" + digest.substr(1), false, true},
  };
  for (const Case& c : cases) {
    // Both sides are checked for each row, so a reading that gave values along with a problem
    // would fail.
    const BlockMapValuesReading reading = ReadBlockMapValues(c.address, c.size, c.sha256);
    EXPECT_EQ(reading.values.has_value(), c.map) << std::wstring(c.address) << L" " << std::wstring(c.size) << L" " << std::wstring(c.sha256);
    EXPECT_EQ(!reading.problem.empty(), c.problem) << std::wstring(c.address) << L" " << std::wstring(c.size) << L" " << std::wstring(c.sha256);
  }
}

// Builds a signed manifest with a single entry, a.dat. The map text is XML put in as it stands
// after the entry's sha256 element, so each test decides which of the block map elements are
// there.
std::string EntryWithMap(const std::string& map) {
  return test::SignWithSequence(test::BuildManifest(
      "2.0", {{"a.dat", "", "2", "files/a.dat", "<size>5</size><sha256>" + std::string(64, 'e') + "</sha256>" + map}}));
}

// Follows the values through two steps, from the signed manifest to the ReleaseFile and from there
// to the download record. The spaces around the address in the XML must be gone after the first
// step.
TEST(BlockMapValues, ASignedReleaseCarriesThemToTheDownloadRecord) {
  const ReleaseReading reading = ReadRelease(
      EntryWithMap("<blockmap> files/a.dat.orv-blockmap </blockmap><blockmapsize>52</blockmapsize>"
                   "<blockmapsha256>" + kDigest + "</blockmapsha256>"),
      test::TestTrust(), std::nullopt);
  // An assertion that ends the test, because the lines below dereference the release.
  ASSERT_TRUE(reading.release) << std::string(reading.refusal.begin(), reading.refusal.end());
  const ReleaseFile& file = reading.release->Files().at(0);
  EXPECT_EQ(file.blockMap, L"files/a.dat.orv-blockmap");
  EXPECT_EQ(file.blockMapSize, 52u);
  std::string lower = kDigest;
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(file.blockMapSha256, std::wstring(lower.begin(), lower.end()));

  // The local version record is a default one, and the single entry is expected to be selected.
  // Its relative map address is joined to the base URL, while size and digest are carried over
  // unchanged.
  const job::DownloadList list = job::SelectDownloads(*reading.release, LocalVersionRecord(), true,
                                                      L"http://host/base/", L"Updater");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].blockMapUrl, L"http://host/base/files/a.dat.orv-blockmap");
  EXPECT_EQ(list[0].blockMapSize, 52u);
  EXPECT_EQ(list[0].blockMapSha256, std::wstring(lower.begin(), lower.end()));
}

// In signed content an address without size and digest refuses the whole release, not just the
// map. In the unsigned reading all three values are present, yet the release is accepted and its
// map address stays empty.
TEST(BlockMapValues, ASignedReleaseWithHalfAMapIsRefusedAndAnUnsignedReadingIgnoresThem) {
  EXPECT_FALSE(ReadRelease(EntryWithMap("<blockmap>files/a.dat.orv-blockmap</blockmap>"), test::TestTrust(),
                           std::nullopt)
                   .release);
  // A copy of the test trust with verification turned off; the manifest read with it comes
  // straight from BuildManifest and carries no signature.
  ReleaseTrust plain = test::TestTrust();
  plain.verifies = false;
  const ReleaseReading reading = ReadRelease(
      test::BuildManifest("2.0", {{"a.dat", "", "2", "files/a.dat",
                                   "<blockmap>m</blockmap><blockmapsize>1</blockmapsize><blockmapsha256>" + kDigest +
                                       "</blockmapsha256>"}}),
      plain, std::nullopt);
  ASSERT_TRUE(reading.release);
  EXPECT_TRUE(reading.release->Files().at(0).blockMap.empty());
}

}  // namespace
}  // namespace orv::manifest
