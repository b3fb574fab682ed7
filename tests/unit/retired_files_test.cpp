// The retired files of a signed release: how a value reads, which places an
// update may remove, and what the selection makes of a release's list.
#include <gtest/gtest.h>

#include "job/selection.h"
#include "manifest/release.h"
#include "manifest/retired_files.h"
#include "support/manifest_builder.h"
#include "support/signed_release.h"

namespace orv::manifest {
namespace {

const std::wstring kA(64, L'a');
const std::string kNarrowA(64, 'a');

TEST(RetiredFiles, ValuesRead) {
  struct Case {
    std::wstring value;
    std::optional<RetiredFile> expected;
  };
  const std::wstring upper(64, L'A');
  const Case cases[] = {
      {kA + L" plugins\\old\\x.dll", RetiredFile{L"x.dll", L"plugins\\old\\", kA}},
      {L"  " + upper + L" top.dll\r\n", RetiredFile{L"top.dll", L"", kA}},  // trimmed, digest in lower case
      {kA + L" a/b/数据 文件.dat", RetiredFile{L"数据 文件.dat", L"a/b/", kA}},
      {kA + L" ..\\outside.dll", RetiredFile{L"outside.dll", L"..\\", kA}},  // read; MayRetire judges it
      {kA + L" plugins\\", std::nullopt},                                     // a folder
      {kA + L" ", std::nullopt},
      {kA + L"x.dll", std::nullopt},
      {kA.substr(1) + L"g x.dll", std::nullopt},
      {L"x.dll " + kA, std::nullopt},
      {L"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
    EXPECT_EQ(ReadRetiredValue(c.value), c.expected);
  }
  const RetiredFile written = *ReadRetiredValue(FormatRetiredValue(L"sub\\", L"y.dll", upper));
  EXPECT_EQ(written, (RetiredFile{L"y.dll", L"sub\\", kA}));
}

TEST(RetiredFiles, PlacesAnUpdateMayRemove) {
  struct Case {
    std::wstring dir, fileName;
    bool may;
  };
  const Case cases[] = {
      {L"", L"old.dll", true},
      {L"plugins\\", L"old.dll", true},
      {L"Data\\OrvData\\", L"x.dat", true},  // only the client's data folder at the top
      {L"", L"Version.xml", false},
      {L"sub\\", L"Version.xml", true},
      {L"Updater\\", L"lang.dll", false},
      {L"updater\\language\\", L"english.ini", false},
      {L"", L"Orv_Update.exe", false},
      {L"OrvData\\", L"Orv.ini", false},
      {L"orvdata/", L"Orv.xml", false},
      {L"..\\", L"outside.dll", false},
      {L"C:\\Windows\\", L"x.dll", false},
      {L"\\\\server\\share\\", L"x.dll", false},
      {L"", L"nul.dll", false},
      {L"", L"file.txt:stream", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir.begin(), c.dir.end()) + std::string(c.fileName.begin(), c.fileName.end()));
    EXPECT_EQ(MayRetire(c.fileName, c.dir, L"Updater"), c.may);
  }
}

std::string Retired(const std::string& digest, const std::string& place) {
  return "<retired>" + digest + " " + place + "</retired>";
}

ReleaseReading ReadWith(const std::string& retired) {
  return ReadRelease(test::SignedManifestWith("2.0", 2, {{"back.dll", "lib\\", "2", "files/back.dll", "back"},
                                                         {"kept.dll", "shared\\deep\\", "2", "files/kept.dll", "kept"}},
                                              retired),
                     test::TestTrust(), std::nullopt);
}

TEST(RetiredFiles, TheSelectionTakesEachPlaceOnceAndLeavesOutWhatCameBack) {
  const std::string b(64, 'b');
  const ReleaseReading reading =
      ReadWith(Retired(kNarrowA, "gone\\deeper\\x.dll") + Retired(b, "GONE\\deeper\\X.DLL") +
               Retired(kNarrowA, "gone/deeper/x.dll") + Retired(kNarrowA, "LIB\\Back.dll") +
               Retired(kNarrowA, "shared\\y.dll") + Retired(kNarrowA, "Updater\\lang.dll") +
               Retired(kNarrowA, "OrvData\\Orv.ini"));
  ASSERT_TRUE(reading.release) << std::string(reading.refusal.begin(), reading.refusal.end());
  EXPECT_EQ(reading.release->Retired().size(), 7u) << "the release holds what was signed";
  std::vector<std::wstring> passedOver;
  const std::vector<job::Retirement> selected = job::SelectRetirements(*reading.release, L"Updater", &passedOver);
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0].dir + selected[0].fileName, L"gone\\deeper\\x.dll");
  EXPECT_EQ(selected[0].sha256s, (std::vector<std::wstring>{kA, std::wstring(64, L'b')}));
  EXPECT_EQ(selected[0].folders, (std::vector<std::wstring>{L"gone\\deeper\\", L"gone\\"}));
  EXPECT_EQ(selected[1].dir + selected[1].fileName, L"shared\\y.dll");
  EXPECT_EQ(selected[1].folders, std::vector<std::wstring>{}) << "shared\\deep\\kept.dll is in the release";
  EXPECT_EQ(passedOver, (std::vector<std::wstring>{L"Updater\\lang.dll", L"OrvData\\Orv.ini"}));
}

TEST(RetiredFiles, AValueTheUpdaterCannotReadRefusesTheRelease) {
  for (const std::string& value : {kNarrowA + " plugins\\", std::string("x.dll"), kNarrowA.substr(2) + "zz a.dll"}) {
    SCOPED_TRACE(value);
    const ReleaseReading reading = ReadWith("<retired>" + value + "</retired>");
    EXPECT_FALSE(reading.release);
    EXPECT_NE(reading.refusal.find(L"the retired file"), std::wstring::npos);
  }
}

}  // namespace
}  // namespace orv::manifest
