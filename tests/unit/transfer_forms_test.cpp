// An entry's compressed form and patches: read strictly from the signed
// content (whole groups, numbered 1, 2, ... without a gap), carried into the
// release, and a malformed group refuses the manifest with its reason.
#include <gtest/gtest.h>

#include "manifest/release.h"
#include "manifest/transfer_forms.h"
#include "support/manifest_builder.h"
#include "support/signed_release.h"

namespace orv::manifest {
namespace {

const std::wstring kA(64, L'a');
const std::wstring kB(64, L'B');
const std::wstring kC(64, L'c');
const std::wstring kLowerB(64, L'b');

TEST(TransferForms, ReadsWholeGroupsOnly) {
  struct Case {
    const char* what;
    std::vector<EntryValue> values;
    bool compressed;
    std::size_t patches;
    const wchar_t* problem;  // a piece of the reason; null when there is none
  };
  const std::wstring p17 = L"patch17";
  const Case cases[] = {
      {"nothing", {}, false, 0, nullptr},
      {"other names are not looked at", {{L"zstd", L"x"}, {L"patches", L"1"}, {L"patch1notes", L"x"}}, false, 0, nullptr},
      {"compressed whole", {{L"zst", L"files/a.zst"}, {L"zstsize", L"10"}, {L"zstsha256", kA}}, true, 0, nullptr},
      {"zst without its size", {{L"zst", L"files/a.zst"}, {L"zstsha256", kA}}, false, 0, L"all or none"},
      {"zstsize alone", {{L"zstsize", L"10"}}, false, 0, L"all or none"},
      {"zstsize not a number", {{L"zst", L"a"}, {L"zstsize", L"-1"}, {L"zstsha256", kA}}, false, 0, L"zstsize is not"},
      {"zstsize too large", {{L"zst", L"a"}, {L"zstsize", L"1125899906842624"}, {L"zstsha256", kA}}, false, 0, L"zstsize"},
      {"zstsha256 short", {{L"zst", L"a"}, {L"zstsize", L"1"}, {L"zstsha256", kA.substr(1)}}, false, 0, L"zstsha256 is not"},
      {"two patches",
       {{L"patch1", L"p1"}, {L"patch1size", L"5"}, {L"patch1sha256", kA}, {L"patch1from", kB},
        {L"patch2", L"p2"}, {L"patch2size", L"6"}, {L"patch2sha256", kA}, {L"patch2from", kC}},
       false, 2, nullptr},
      {"a patch without its from", {{L"patch1", L"p1"}, {L"patch1size", L"5"}, {L"patch1sha256", kA}}, false, 0, L"all or none"},
      {"a patch with its from alone", {{L"patch1from", kB}}, false, 0, L"all or none"},
      {"patchNfrom not a digest", {{L"patch1", L"p"}, {L"patch1size", L"5"}, {L"patch1sha256", kA}, {L"patch1from", L"xyz"}},
       false, 0, L"patch1from is not"},
      {"a gap", {{L"patch2", L"p"}, {L"patch2size", L"5"}, {L"patch2sha256", kA}, {L"patch2from", kB}}, false, 0, L"patch1 is missing"},
      {"patch0", {{L"patch0", L"p"}}, false, 0, L"other than 1 to 16"},
      {"leading zero", {{L"patch01", L"p"}}, false, 0, L"other than 1 to 16"},
      {"above 16", {{p17, L"p"}}, false, 0, L"other than 1 to 16"},
      {"two patches from the same file",
       {{L"patch1", L"p1"}, {L"patch1size", L"5"}, {L"patch1sha256", kA}, {L"patch1from", kB},
        {L"patch2", L"p2"}, {L"patch2size", L"6"}, {L"patch2sha256", kA}, {L"patch2from", kLowerB}},
       false, 0, L"an earlier patch"},
      {"a diff beside a zstd patch from the same file: two ways",
       {{L"patch1", L"p1"}, {L"patch1size", L"5"}, {L"patch1sha256", kA}, {L"patch1from", kB},
        {L"diff1", L"d1"}, {L"diff1size", L"4"}, {L"diff1sha256", kA}, {L"diff1from", kB}},
       false, 2, nullptr},
      {"diffs numbered on their own", {{L"diff2", L"d"}, {L"diff2size", L"5"}, {L"diff2sha256", kA}, {L"diff2from", kB}},
       false, 0, L"diff1 is missing"},
      {"a diff not whole", {{L"diff1", L"d1"}, {L"diff1sha256", kA}, {L"diff1from", kB}}, false, 0, L"all or none"},
      {"two diffs from the same file",
       {{L"diff1", L"d1"}, {L"diff1size", L"5"}, {L"diff1sha256", kA}, {L"diff1from", kB},
        {L"diff2", L"d2"}, {L"diff2size", L"6"}, {L"diff2sha256", kA}, {L"diff2from", kLowerB}},
       false, 0, L"an earlier patch"},
      {"diff names of other shapes are not looked at", {{L"diffs", L"x"}, {L"diff1notes", L"x"}}, false, 0, nullptr},
      {"a malformed patch refuses the compressed form too",
       {{L"zst", L"a"}, {L"zstsize", L"1"}, {L"zstsha256", kA}, {L"patch1", L"p"}}, false, 0, L"all or none"},
  };
  for (const Case& c : cases) {
    const TransferFormsReading reading = ReadTransferForms(c.values);
    EXPECT_EQ(reading.compressed.has_value(), c.compressed) << c.what;
    EXPECT_EQ(reading.patches.size(), c.patches) << c.what;
    if (c.problem) {
      EXPECT_NE(reading.problem.find(c.problem), std::wstring::npos) << c.what << ": " << std::string(reading.problem.begin(), reading.problem.end());
    } else {
      EXPECT_TRUE(reading.problem.empty()) << c.what << ": " << std::string(reading.problem.begin(), reading.problem.end());
    }
  }
  // Sixteen patches are the most.
  std::vector<std::wstring> texts;
  std::vector<EntryValue> sixteen;
  texts.reserve(16 * 5);
  for (int n = 1; n <= 16; ++n) {
    const std::wstring p = L"patch" + std::to_wstring(n);
    std::wstring from(64, L'0');
    from[0] = static_cast<wchar_t>(L'a' + n % 6);
    from[1] = static_cast<wchar_t>(L'0' + n / 6);
    for (std::wstring text : {p, p + L"size", p + L"sha256", p + L"from", from}) texts.push_back(std::move(text));
    const std::size_t at = texts.size() - 5;
    sixteen.insert(sixteen.end(), {{texts[at], L"x.zstpatch"}, {texts[at + 1], L"7"}, {texts[at + 2], kA}, {texts[at + 3], texts[at + 4]}});
  }
  const TransferFormsReading all = ReadTransferForms(sixteen);
  EXPECT_TRUE(all.problem.empty()) << std::string(all.problem.begin(), all.problem.end());
  EXPECT_EQ(all.patches.size(), 16u);
}

std::string SignedEntry(const std::string& values) {
  return test::SignWithSequence(test::BuildManifest(
      "2.0", {{"a.dat", "", "2", "files/a.dat", "<size>5</size><sha256>" + std::string(64, 'e') + "</sha256>" + values}}));
}

TEST(TransferForms, ASignedReleaseCarriesThem) {
  const std::string upper(64, 'D');
  ReleaseReading reading = ReadRelease(
      SignedEntry("<zst> files/a.dat.zst </zst><zstsize>3</zstsize><zstsha256>" + upper + "</zstsha256>"
                  "<patch1>files/a.dat." + std::string(64, 'b') + ".zstpatch</patch1><patch1size>2</patch1size>"
                  "<patch1sha256>" + std::string(64, 'c') + "</patch1sha256><patch1from>" + upper + "</patch1from>"
                  "<patch1>a second patch1 is not read</patch1>"
                  "<diff1>files/a.dat." + std::string(64, 'b') + ".orvdiff</diff1><diff1size>1</diff1size>"
                  "<diff1sha256>" + std::string(64, 'c') + "</diff1sha256><diff1from>" + upper + "</diff1from>"),
      test::TestTrust(), std::nullopt);
  ASSERT_TRUE(reading.release) << std::string(reading.refusal.begin(), reading.refusal.end());
  const ReleaseFile& file = reading.release->Files().at(0);
  ASSERT_TRUE(file.compressed);
  EXPECT_EQ(file.compressed->address, L"files/a.dat.zst");
  EXPECT_EQ(file.compressed->size, 3u);
  EXPECT_EQ(file.compressed->sha256, std::wstring(64, L'd'));
  ASSERT_EQ(file.patches.size(), 2u);
  EXPECT_FALSE(file.patches[0].byteDiff);
  EXPECT_TRUE(file.patches[1].byteDiff);
  EXPECT_EQ(file.patches[1].address, L"files/a.dat." + std::wstring(64, L'b') + L".orvdiff");
  EXPECT_EQ(file.patches[1].fromSha256, std::wstring(64, L'd'));
  EXPECT_EQ(file.patches[0].address, L"files/a.dat." + std::wstring(64, L'b') + L".zstpatch");
  EXPECT_EQ(file.patches[0].size, 2u);
  EXPECT_EQ(file.patches[0].sha256, std::wstring(64, L'c'));
  EXPECT_EQ(file.patches[0].fromSha256, std::wstring(64, L'd'));

  // The release's texts outlive a move of it.
  const Release moved = std::move(*reading.release);
  EXPECT_EQ(moved.Files().at(0).patches.at(0).fromSha256, std::wstring(64, L'd'));

  const ReleaseReading plain = ReadRelease(SignedEntry(""), test::TestTrust(), std::nullopt);
  ASSERT_TRUE(plain.release);
  EXPECT_FALSE(plain.release->Files().at(0).compressed);
  EXPECT_TRUE(plain.release->Files().at(0).patches.empty());
}

TEST(TransferForms, AMalformedGroupRefusesTheManifest) {
  const std::string digest(64, 'a');
  const std::string cases[] = {
      "<zst>files/a.zst</zst><zstsha256>" + digest + "</zstsha256>",
      "<zst>files/a.zst</zst><zstsize>x</zstsize><zstsha256>" + digest + "</zstsha256>",
      "<patch2>p</patch2><patch2size>1</patch2size><patch2sha256>" + digest + "</patch2sha256><patch2from>" + digest + "</patch2from>",
      "<patch1>p</patch1><patch1size>1</patch1size><patch1sha256>" + digest + "</patch1sha256>",
  };
  for (const std::string& values : cases) {
    const ReleaseReading reading = ReadRelease(SignedEntry(values), test::TestTrust(), std::nullopt);
    EXPECT_FALSE(reading.release) << values;
    EXPECT_NE(reading.refusal.find(L"entry 1"), std::wstring::npos) << values << " " << std::string(reading.refusal.begin(), reading.refusal.end());
  }
}

}  // namespace
}  // namespace orv::manifest
