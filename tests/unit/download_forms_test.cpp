// A signed entry's compressed form and patches reach the download record,
// joined to the base address like the file's own.
#include <gtest/gtest.h>

#include "job/selection.h"
#include "manifest/release.h"
#include "support/manifest_builder.h"
#include "support/signed_release.h"

namespace orv::manifest {
namespace {

TEST(DownloadForms, ASignedReleaseCarriesThemToTheDownloadRecord) {
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c'), d(64, 'd');
  const std::string forms = "<zst>files/a.dat.zst</zst><zstsize>3</zstsize><zstsha256>" + a + "</zstsha256>" +
                            "<patch1>files/a.dat." + b + ".patch</patch1><patch1size>2</patch1size><patch1sha256>" + c +
                            "</patch1sha256><patch1from>" + b + "</patch1from>" +
                            "<patch2>files/a.dat." + d + ".patch</patch2><patch2size>4</patch2size><patch2sha256>" + c +
                            "</patch2sha256><patch2from>" + d + "</patch2from>";
  const ReleaseReading reading = ReadRelease(
      test::SignWithSequence(test::BuildManifest(
          "2.0", {{"a.dat", "", "2", "files/a.dat", "<size>5</size><sha256>" + std::string(64, 'e') + "</sha256>" + forms}})),
      test::TestTrust(), std::nullopt);
  ASSERT_TRUE(reading.release) << std::string(reading.refusal.begin(), reading.refusal.end());
  const job::DownloadList list = job::SelectDownloads(*reading.release, LocalVersionRecord(), true,
                                                      L"http://host/base/", L"Updater");
  ASSERT_EQ(list.size(), 1u);
  const job::DownloadRecord& record = list[0];
  const auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
  ASSERT_TRUE(record.compressed);
  EXPECT_EQ(record.compressed->url, L"http://host/base/files/a.dat.zst");
  EXPECT_EQ(record.compressed->size, 3u);
  EXPECT_EQ(record.compressed->sha256, wide(a));
  ASSERT_EQ(record.patches.size(), 2u);
  EXPECT_EQ(record.patches[0].fromSha256, wide(b));
  EXPECT_EQ(record.patches[0].form.url, L"http://host/base/files/a.dat." + wide(b) + L".patch");
  EXPECT_EQ(record.patches[0].form.size, 2u);
  EXPECT_EQ(record.patches[0].form.sha256, wide(c));
  EXPECT_EQ(record.patches[1].fromSha256, wide(d));
  EXPECT_EQ(record.patches[1].form.size, 4u);
}

// Addresses are joined to the manifest's folder as text, so an address
// written as a URL of its own is a path on the manifest's server: a release
// fetched over https cannot send a file, or a form of one, over http.
TEST(DownloadForms, AddressesWrittenAsUrlsStayBelowTheManifestsFolder) {
  const std::string digest(64, 'a');
  const ReleaseReading reading = ReadRelease(
      test::SignWithSequence(test::BuildManifest(
          "2.0", {{"a.dat", "", "2", "http://elsewhere.invalid/a.dat",
                   "<size>5</size><sha256>" + digest + "</sha256><zst>http://elsewhere.invalid/a.dat.zst</zst>"
                   "<zstsize>3</zstsize><zstsha256>" + digest + "</zstsha256>"}})),
      test::TestTrust(), std::nullopt);
  ASSERT_TRUE(reading.release) << std::string(reading.refusal.begin(), reading.refusal.end());
  const job::DownloadList list = job::SelectDownloads(*reading.release, LocalVersionRecord(), true,
                                                      L"https://host/OrvFGUpdate/", L"Updater");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].downUrl, L"https://host/OrvFGUpdate/http://elsewhere.invalid/a.dat");
  ASSERT_TRUE(list[0].compressed);
  EXPECT_EQ(list[0].compressed->url, L"https://host/OrvFGUpdate/http://elsewhere.invalid/a.dat.zst");
}

}  // namespace
}  // namespace orv::manifest
