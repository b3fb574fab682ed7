// A file's ways besides the block map: its compressed whole and patches from
// the installed version. Each is taken only when it moves fewer bytes, and
// everything that makes its bytes doubtful falls to the next way, down to the
// plain file; a wrong file is never staged.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "base/utf.h"
#include "job/resume_store.h"
#include "job_fixture.h"
#include "support/diff_fixtures.h"
#include "support/patterned_bytes.h"
#include "support/zstd_fixtures.h"
#include "win/handle.h"
#include "win/held_file.h"
#include "win/whole_file.h"

namespace orv::test {
namespace {

using job::StageResult;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

constexpr std::wstring_view kFilePath = L"/OrvFGUpdate/files/t.txt";
constexpr std::wstring_view kZstPath = L"/OrvFGUpdate/files/t.txt.zst";

class TransferWaysTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    old = TextLines(600000, 1);
    // The new version: a few lines changed, some added, some gone.
    fresh = old.substr(0, 100000) + TextLines(3000, 7) + old.substr(100000, 250000) + old.substr(360000) +
            TextLines(20000, 9);
  }

  // Installs `installed` and publishes `newFile` plainly; the record a signed
  // release would give for it, without other forms.
  job::DownloadRecord Prepare(const std::string& installed, const std::string& newFile) {
    EXPECT_TRUE(WriteFileBytes(Installed(L"lib\\t.txt"), installed));
    Publish(L"files\\t.txt", newFile);
    return job::DownloadRecord{L"t.txt", L"lib\\", L"2", server.BaseUrl() + L"OrvFGUpdate/files/t.txt",
                               newFile.size(), Wide(Sha256Hex(newFile))};
  }

  // Publishes `served` at `relative` and gives it the signed values of `signedBytes`.
  job::SignedForm Form(const std::wstring& relative, const std::string& served, const std::string& signedBytes) {
    Publish(L"files\\" + relative, served);
    return job::SignedForm{server.BaseUrl() + L"OrvFGUpdate/files/" + relative, signedBytes.size(),
                           Wide(Sha256Hex(signedBytes))};
  }

  job::UpdateJob::Downloaded Download(const job::DownloadRecord& record) {
    ::DeleteFileW(Staged(L"lib\\t.txt").c_str());
    auto job = StageJob();
    return job->DownloadFiles({record}, true);
  }

  // The paths the server answered, with the bytes sent for each, once every
  // answer is logged.
  std::map<std::wstring, long long> Moved() {
    std::vector<ServerLogEntry> log;
    for (int attempt = 0; attempt < 20; ++attempt) {
      ::Sleep(50);
      std::vector<ServerLogEntry> now = server.ReadLog();
      if (!now.empty() && now.size() == log.size()) break;
      log = std::move(now);
    }
    std::map<std::wstring, long long> moved;
    for (const ServerLogEntry& entry : log) moved[entry.path] += entry.bytes;
    return moved;
  }

  std::string DiagnosticLog() { return ReadFileBytes(tree.AppDir() + L"Orv_Update.log"); }

  std::string old;
  std::string fresh;
};

// The compressed whole is fetched instead of the file, and decoded exactly;
// a large one goes through the resume store like any signed file.
TEST_F(TransferWaysTest, ACompressedWholeInstallsExactly) {
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"a small file", fresh},
      {"a file whose compressed form passes through the resume store",
       TextLines(1 << 20, 3) + PatternedBytes(1200000, 4) + TextLines(1 << 20, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    job::DownloadRecord record = Prepare(old, c.file);
    const std::string zst = ZstdCompressed(c.file);
    ASSERT_LT(zst.size(), c.file.size());
    record.compressed = Form(L"t.txt.zst", zst, zst);
    ASSERT_TRUE(server.ClearLog());
    job::UpdateJob::Downloaded downloaded = Download(record);
    EXPECT_EQ(downloaded.result, StageResult::kGoOn);
    EXPECT_TRUE(StagedExactly(downloaded, c.file));
    EXPECT_EQ(StageJob()->CheckStagedFiles(downloaded.staged, true), StageResult::kGoOn);
    const auto moved = Moved();
    EXPECT_EQ(moved.count(std::wstring(kFilePath)), 0u) << "the file itself is not asked for";
    ASSERT_EQ(moved.count(std::wstring(kZstPath)), 1u);
    EXPECT_EQ(moved.at(std::wstring(kZstPath)), static_cast<long long>(zst.size()));
    const std::wstring kept = job::ResumeStoreFolder(tree.AppDir()) + record.compressed->sha256 + L"-" +
                              std::to_wstring(zst.size()) + L".part";
    EXPECT_FALSE(FileExists(kept)) << "the compressed bytes go once decoded";
  }
  EXPECT_NE(DiagnosticLog().find("[compressed] lib\\t.txt: decoded from "), std::string::npos);
}

// The files below `folder` (with its trailing backslash), by their paths relative to it.
void FilesBelow(const std::wstring& folder, const std::wstring& relative, std::vector<std::wstring>& files) {
  WIN32_FIND_DATAW entry{};
  const win::FindHandle search(::FindFirstFileW((folder + relative + L"*").c_str(), &entry));
  if (!search) return;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      FilesBelow(folder, relative + name + L"\\", files);
    } else {
      files.push_back(relative + name);
    }
  } while (::FindNextFileW(search.Get(), &entry));
}

// The staging folder renamed and refilled while the compressed whole is on
// its way: what is decoded is what was received and checked, not what the
// staging folder's names hold by then.
TEST_F(TransferWaysTest, TheCompressedWholeIsDecodedFromTheBytesThatMatchedNotFromItsPath) {
  job::DownloadRecord record = Prepare(old, fresh);
  const std::string zst = ZstdCompressed(fresh);
  record.compressed = Form(L"t.txt.zst", zst, zst);
  ASSERT_TRUE(server.SetFault(kZstPath, "slow", "\"chunk\": 256, \"delay\": 0.01"));
  ASSERT_TRUE(server.ClearLog());
  const std::wstring staging = tree.AppDir() + L"DownLoad\\";
  const std::wstring moved = tree.AppDir() + L"DownLoad.moved\\";
  std::atomic<bool> swapped{false};
  std::thread swapper([&] {
    const ULONGLONG start = ::GetTickCount64();
    std::vector<std::wstring> files;
    while (files.empty() && ::GetTickCount64() - start < 20000) {
      FilesBelow(staging, L"", files);
      ::Sleep(1);
    }
    if (files.empty() || !::MoveFileExW(staging.substr(0, staging.size() - 1).c_str(),
                                        moved.substr(0, moved.size() - 1).c_str(), 0)) {
      return;
    }
    // The same names again, holding a stream nobody signed.
    for (const std::wstring& file : files) WriteFileBytes(staging + file, ZstdCompressed("other"));
    swapped = true;
  });
  job::UpdateJob::Downloaded downloaded = Download(record);
  swapper.join();
  if (!swapped) GTEST_SKIP() << "the staging folder could not be renamed during the transfer here";
  EXPECT_EQ(downloaded.result, StageResult::kGoOn);
  EXPECT_TRUE(StagedExactly(downloaded, fresh));
  const auto answered = Moved();
  EXPECT_EQ(answered.count(std::wstring(kFilePath)), 0u) << "decoded, not fetched whole";
  EXPECT_NE(DiagnosticLog().find("[compressed] lib\\t.txt: decoded from "), std::string::npos) << DiagnosticLog();
}

// Compressed bytes that lie are refused before or while they are decoded, and
// the file comes whole; when the plain file lies as well nothing passes.
TEST_F(TransferWaysTest, CompressedBytesThatLieFallBackToThePlainFile) {
  const std::string zst = ZstdCompressed(fresh);
  std::string garbage = zst;
  for (size_t at = 40; at < garbage.size(); at += 97) garbage[at] = static_cast<char>(garbage[at] ^ 0x5a);
  const std::string longer = ZstdCompressed(fresh + "one line more\n");
  const std::string shorter = ZstdCompressed(fresh.substr(0, fresh.size() - 1));
  std::string otherBytes = fresh;
  otherBytes[1000] = '#';
  const std::string other = ZstdCompressed(otherBytes);
  struct Case {
    const char* what;
    std::string served;
    std::string signedBytes;
    const char* fault;  // on the compressed form
    const char* reason;
    bool plainLies;
  };
  const Case cases[] = {
      {"bytes other than the signed ones", other, zst, nullptr,
       "[compressed] lib\\t.txt: its bytes differ from the signed size and SHA-256; fetched whole", false},
      {"a transfer cut short", zst, zst, "truncate", "; fetched whole", false},
      {"a signed stream cut short", zst.substr(0, zst.size() / 2), zst.substr(0, zst.size() / 2), nullptr,
       "[compressed] lib\\t.txt: the zstd stream ends before its frame does; fetched whole", false},
      {"garbage", garbage, garbage, nullptr, "[compressed] lib\\t.txt: the zstd stream is corrupt: ", false},
      {"a stream that expands past the signed size", longer, longer, nullptr,
       "[compressed] lib\\t.txt: the zstd stream expands past the file's size; fetched whole", false},
      {"a stream of fewer bytes", shorter, shorter, nullptr, "[compressed] lib\\t.txt: it decodes to ", false},
      {"a stream of other bytes of the same size", other, other, nullptr,
       "[compressed] lib\\t.txt: the decoded file differs from the signed SHA-256; fetched whole", false},
      {"garbage, and a plain file that is not the signed one", garbage, garbage, nullptr,
       "[compressed] lib\\t.txt: the zstd stream is corrupt: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server.ClearFaults());
    job::DownloadRecord record = Prepare(old, fresh);
    if (c.plainLies) Publish(L"files\\t.txt", otherBytes);
    record.compressed = Form(L"t.txt.zst", c.served, c.signedBytes);
    if (c.fault) {
      ASSERT_TRUE(server.SetFault(kZstPath, c.fault, "\"bytes\": 1000"));
    }
    ASSERT_TRUE(server.ClearLog());
    job::UpdateJob::Downloaded downloaded = Download(record);
    EXPECT_EQ(downloaded.result, StageResult::kGoOn);
    if (!c.plainLies) {
      EXPECT_TRUE(StagedExactly(downloaded, fresh));
    }
    EXPECT_EQ(StageJob()->CheckStagedFiles(downloaded.staged, true),
              c.plainLies ? StageResult::kFailed : StageResult::kGoOn)
        << "only the signed file passes";
    EXPECT_NE(DiagnosticLog().find(c.reason), std::string::npos) << DiagnosticLog();
    EXPECT_EQ(Moved().count(std::wstring(kFilePath)), 1u) << "the file was asked for whole";
  }
}

// A file fetched ahead, while an earlier one is still coming, is rebuilt
// before its turn; the log tells it after the file's own status line all the
// same, as the window does.
TEST_F(TransferWaysTest, TheLogOfAFileFetchedAheadFollowsItsStatusLine) {
  const std::string patch = ZstdPatch(old, fresh);
  job::DownloadRecord record = Prepare(old, fresh);
  record.patches.push_back({Wide(Sha256Hex(old)), Form(L"t.txt.patch", patch, patch)});
  const std::string slowBytes(100000, 's');
  Publish(L"files\\slow.dat", slowBytes);
  ASSERT_TRUE(server.SetFault(L"/OrvFGUpdate/files/slow.dat", "slow", R"("chunk": 20000, "delay": 0.2)"));
  const job::DownloadRecord slow{L"slow.dat", L"", L"2", server.BaseUrl() + L"OrvFGUpdate/files/slow.dat",
                                 slowBytes.size(), Wide(Sha256Hex(slowBytes))};
  ::DeleteFileW(Staged(L"lib\\t.txt").c_str());
  {
    auto job = StageJob();
    const job::UpdateJob::Downloaded downloaded = job->DownloadFiles({slow, record}, true);
    EXPECT_EQ(downloaded.result, StageResult::kGoOn);
  }
  const std::string log = DiagnosticLog();
  const size_t shown = log.find(EncodeUtf8(L"正在下载t.txt！"));
  const size_t rebuilt = log.find("[patch] lib\\t.txt: rebuilt from the installed file and ");
  ASSERT_NE(shown, std::string::npos);
  ASSERT_NE(rebuilt, std::string::npos);
  EXPECT_LT(log.find(EncodeUtf8(L"正在下载slow.dat！")), shown);
  EXPECT_LT(shown, rebuilt) << log;
  EXPECT_LT(shown, log.find("OrvFGUpdate/files/t.txt.patch: status 200")) << "its request's line too";
}

// A patch is taken only when it applies to exactly the installed bytes, and
// then it is the only transfer.
TEST_F(TransferWaysTest, APatchRebuildsTheFileFromTheInstalledOne) {
  const std::string patch = ZstdPatch(old, fresh);
  const std::string zst = ZstdCompressed(fresh);
  job::DownloadRecord record = Prepare(old, fresh);
  ASSERT_LT(patch.size() * 4, zst.size());
  record.compressed = Form(L"t.txt.zst", zst, zst);
  // A patch for another earlier version, listed first, is never fetched.
  const std::string older = TextLines(600000, 2);
  record.patches.push_back({Wide(Sha256Hex(older)), Form(L"t.txt.other.patch", ZstdPatch(older, fresh), ZstdPatch(older, fresh))});
  record.patches.push_back({Wide(Sha256Hex(old)), Form(L"t.txt.patch", patch, patch)});
  ASSERT_TRUE(server.ClearLog());
  {
    const job::UpdateJob::Downloaded downloaded = Download(record);
    EXPECT_EQ(downloaded.result, StageResult::kGoOn);
    EXPECT_TRUE(StagedExactly(downloaded, fresh));
  }
  const auto moved = Moved();
  ASSERT_EQ(moved.size(), 1u) << "only the patch moves";
  EXPECT_EQ(moved.begin()->first, L"/OrvFGUpdate/files/t.txt.patch");
  EXPECT_EQ(moved.begin()->second, static_cast<long long>(patch.size()));
  EXPECT_NE(DiagnosticLog().find("[patch] lib\\t.txt: rebuilt from the installed file and "), std::string::npos);
  EXPECT_EQ(ReadFileBytes(Installed(L"lib\\t.txt")), old) << "the installed copy is only read";

  // Installed bytes that are not a patch's reference: no patch is asked for.
  std::string edited = old;
  edited[10] = '#';
  record = Prepare(edited, fresh);
  record.compressed = Form(L"t.txt.zst", zst, zst);
  record.patches.push_back({Wide(Sha256Hex(old)), Form(L"t.txt.patch", patch, patch)});
  ASSERT_TRUE(server.ClearLog());
  const job::UpdateJob::Downloaded other = Download(record);
  EXPECT_TRUE(StagedExactly(other, fresh));
  const auto movedOther = Moved();
  EXPECT_EQ(movedOther.count(L"/OrvFGUpdate/files/t.txt.patch"), 0u);
  EXPECT_EQ(movedOther.count(std::wstring(kZstPath)), 1u) << "the compressed whole instead";
  EXPECT_NE(DiagnosticLog().find("[patch] lib\\t.txt: no patch applies to the installed file"), std::string::npos);
}

// A patch that lies falls to the next way; the file is staged exactly.
TEST_F(TransferWaysTest, APatchThatLiesFallsBack) {
  const std::string patch = ZstdPatch(old, fresh);
  // Holds the new lines where the installed file has others: a patch made
  // from it copies them from where the installed file has the old ones.
  const std::string otherReference = old.substr(0, 100000) + TextLines(3000, 7) + old.substr(103000);
  const std::string wrongReference = ZstdPatch(otherReference, fresh);
  std::string garbage = patch;
  for (size_t at = 20; at < garbage.size(); at += 31) garbage[at] = static_cast<char>(garbage[at] ^ 0x33);
  const std::string longer = ZstdPatch(old, fresh + "more\n");
  struct Case {
    const char* what;
    std::string served;
    std::string signedBytes;
    const char* reason;
  };
  const Case cases[] = {
      {"bytes other than the signed ones", garbage, patch,
       "[patch] lib\\t.txt: its bytes differ from the signed size and SHA-256; fetched compressed"},
      {"a patch made from other bytes than its reference", wrongReference, wrongReference,
       "[patch] lib\\t.txt: the zstd stream is corrupt: "},
      {"garbage", garbage, garbage, "[patch] lib\\t.txt: the zstd stream is corrupt: "},
      {"a patch that expands past the signed size", longer, longer, "[patch] lib\\t.txt: the zstd stream expands past the file's size; fetched compressed"},
      {"a signed patch cut short", patch.substr(0, patch.size() - 9), patch.substr(0, patch.size() - 9),
       "[patch] lib\\t.txt: the zstd stream ends before its frame does; fetched compressed"},
  };
  const std::string zst = ZstdCompressed(fresh);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    job::DownloadRecord record = Prepare(old, fresh);
    record.compressed = Form(L"t.txt.zst", zst, zst);
    record.patches.push_back({Wide(Sha256Hex(old)), Form(L"t.txt.patch", c.served, c.signedBytes)});
    ASSERT_TRUE(server.ClearLog());
    const job::UpdateJob::Downloaded downloaded = Download(record);
    EXPECT_EQ(downloaded.result, StageResult::kGoOn);
    EXPECT_TRUE(StagedExactly(downloaded, fresh));
    EXPECT_NE(DiagnosticLog().find(c.reason), std::string::npos) << DiagnosticLog();
    EXPECT_EQ(Moved().count(std::wstring(kZstPath)), 1u) << "the compressed whole next";
  }
}

// A block-map plan that would fetch more than the compressed whole is left
// once the map is read: the compressed whole comes instead of the ranges.
TEST_F(TransferWaysTest, ABlockMapPlanDearerThanTheCompressedWholeGivesWay) {
  const std::string oldText = TextLines(1500000, 11);
  std::string newText = oldText;
  for (size_t at = 0; at < newText.size(); at += 1500) newText[at] = '#';
  job::DownloadRecord record = Prepare(oldText, newText);
  const std::string map = BlockMapOf(newText);
  record.blockMapUrl = Form(L"t.txt.orv-blockmap", map, map).url;
  record.blockMapSize = map.size();
  record.blockMapSha256 = Wide(Sha256Hex(map));
  const std::string zst = ZstdCompressed(newText);
  ASSERT_LT(map.size(), zst.size()) << "the map is tried first";
  record.compressed = Form(L"t.txt.zst", zst, zst);
  ASSERT_TRUE(server.ClearLog());
  const job::UpdateJob::Downloaded downloaded = Download(record);
  EXPECT_TRUE(StagedExactly(downloaded, newText));
  EXPECT_NE(DiagnosticLog().find("[delta] lib\\t.txt: its plan would fetch "), std::string::npos) << DiagnosticLog();
  EXPECT_NE(DiagnosticLog().find(", more than the next way's " + std::to_string(zst.size()) + "; fetched compressed"),
            std::string::npos);
  const auto moved = Moved();
  EXPECT_EQ(moved.count(L"/OrvFGUpdate/files/t.txt.orv-blockmap"), 1u);
  EXPECT_EQ(moved.count(std::wstring(kFilePath)), 0u) << "no range of the file";
  EXPECT_EQ(moved.count(std::wstring(kZstPath)), 1u);
}

// The whole job from a signed manifest that lists the forms: the installed
// version takes its patch, an unknown one the compressed whole, and the file
// is installed exactly either way.
TEST_F(TransferWaysTest, AWholeJobInstallsFromAPatchOrTheCompressedWhole) {
  const std::string patch = ZstdPatch(old, fresh);
  const std::string zst = ZstdCompressed(fresh);
  const std::string patchName = "t.txt." + Sha256Hex(old) + ".patch";
  Publish(L"files\\t.txt", fresh);
  Publish(L"files\\t.txt.zst", zst);
  Publish(L"files\\" + Wide(patchName), patch);
  const std::string forms = "<size>" + std::to_string(fresh.size()) + "</size><sha256>" + Sha256Hex(fresh) +
                            "</sha256><zst>files/t.txt.zst</zst><zstsize>" + std::to_string(zst.size()) +
                            "</zstsize><zstsha256>" + Sha256Hex(zst) + "</zstsha256><patch1>files/" + patchName +
                            "</patch1><patch1size>" + std::to_string(patch.size()) + "</patch1size><patch1sha256>" +
                            Sha256Hex(patch) + "</patch1sha256><patch1from>" + Sha256Hex(old) + "</patch1from>";
  PublishManifest(SignWithSequence(BuildManifest("2.0", {{"t.txt", "lib\\", "2", "files/t.txt", forms}})));
  std::string unknown = old;
  unknown[3] = '#';
  struct Case {
    const char* what;
    std::string installed;
    std::string moved;  // the one file answer besides the manifest
    long long bytes;
  };
  const Case cases[] = {
      {"the version the patch is for", old, "/OrvFGUpdate/files/" + patchName, static_cast<long long>(patch.size())},
      {"a version no patch is for", unknown, "/OrvFGUpdate/files/t.txt.zst", static_cast<long long>(zst.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFileBytes(Installed(L"lib\\t.txt"), c.installed));
    ASSERT_TRUE(server.ClearLog());
    window->MemStatus.Clear();
    answers = {false};
    RunJob("", true);
    EXPECT_EQ(ReadFileBytes(Installed(L"lib\\t.txt")), fresh);
    std::map<std::wstring, long long> moved = Moved();
    moved.erase(L"/OrvFGUpdate/Version.xml");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved.begin()->first, Wide(c.moved));
    EXPECT_EQ(moved.begin()->second, c.bytes);
  }
}

// A byte-wise diff from the installed version of code that moved is taken
// like a patch, and beats the zstd patch it was kept instead of; so is one of
// the first form, which earlier releases may have published.
TEST_F(TransferWaysTest, ADiffRebuildsMovedCodeFromTheInstalledFile) {
  const std::string code = MovedCode(400000, 0, 5);
  const std::string moved = MovedCode(400000, 2000, 5);
  const std::string patch = ZstdPatch(code, moved);
  const std::string zst = ZstdCompressed(moved);
  for (const bool firstForm : {false, true}) {
    SCOPED_TRACE(firstForm ? "the first form" : "the second form");
    const std::string diff = firstForm ? MakeFirstFormByteDiff(code, moved) : MakeByteDiff(code, moved);
    ASSERT_LT(diff.size(), patch.size()) << "the fixture's code must move as a rebuilt executable's does";
    job::DownloadRecord record = Prepare(code, moved);
    record.compressed = Form(L"t.txt.zst", zst, zst);
    record.patches.push_back({Wide(Sha256Hex(code)), Form(L"t.txt.patch", patch, patch)});
    record.patches.push_back({Wide(Sha256Hex(code)), Form(L"t.txt.diff", diff, diff), true});
    ASSERT_TRUE(server.ClearLog());
    {
      job::UpdateJob::Downloaded downloaded = Download(record);
      EXPECT_EQ(downloaded.result, StageResult::kGoOn);
      EXPECT_TRUE(StagedExactly(downloaded, moved));
      EXPECT_EQ(StageJob()->CheckStagedFiles(downloaded.staged, true), StageResult::kGoOn);
    }
    const auto answered = Moved();
    ASSERT_EQ(answered.size(), 1u) << "only the diff moves";
    EXPECT_EQ(answered.begin()->first, L"/OrvFGUpdate/files/t.txt.diff");
    EXPECT_EQ(answered.begin()->second, static_cast<long long>(diff.size()));
    EXPECT_NE(DiagnosticLog().find("[diff] lib\\t.txt: rebuilt from the installed file and "), std::string::npos);
    EXPECT_EQ(ReadFileBytes(Installed(L"lib\\t.txt")), code) << "the installed copy is only read";
  }
}

// A signed diff that lies is refused before it reads outside the installed
// file or writes past the new one; the next way brings the file exactly.
TEST_F(TransferWaysTest, ADiffThatLiesFallsToTheNextWay) {
  const std::string code = MovedCode(200000, 0, 6);
  const std::string moved = MovedCode(200000, 1000, 6);
  const std::size_t n = moved.size(), o = code.size();
  const std::string zeros(n, '\0');
  const std::string good = MakeByteDiff(code, moved);
  // A diff that is sound in itself but made from other bytes than the installed ones.
  std::string otherCode = code;
  otherCode[5000] = static_cast<char>(otherCode[5000] ^ 1);
  const std::string fromOther = MakeByteDiff(otherCode, moved);
  // A stored stream's frame cut short, the header made to fit what is left.
  const std::optional<DiffHeader> header = ParseDiffHeader(good);
  ASSERT_TRUE(header);
  const auto cutShort = [&](std::uint64_t DiffHeader::*stream, std::uint64_t at) {
    DiffHeader shorter = *header;
    shorter.*stream -= 4;
    return WriteDiffHeader(shorter) + good.substr(kDiffHeaderSize, at + shorter.*stream - kDiffHeaderSize) +
           good.substr(at + (*header).*stream);
  };
  const std::string cut = cutShort(&DiffHeader::controlBytes, header->ControlAt());
  const std::string runsCut = cutShort(&DiffHeader::zeroRunBytes, header->ZeroRunsAt());
  struct Case {
    const char* what;
    std::string diff;
    const char* reason;
  };
  const Case cases[] = {
      {"a diff run past the installed file's end",
       LayOutByteDiff(o, n, {{0, 0, static_cast<std::int64_t>(o - 10)}, {20, n - 20, 0}}, zeros.substr(0, 20), moved.substr(20), code),
       "[diff] lib\\t.txt: a control reads past the end of the installed file; fetched compressed"},
      {"a seek before the installed file's start",
       LayOutByteDiff(o, n, {{10, 0, -11}, {10, n - 20, 0}}, zeros.substr(0, 20), moved.substr(20), code),
       "[diff] lib\\t.txt: a control seeks outside the installed file; fetched compressed"},
      {"an extra run past the signed size",
       LayOutByteDiff(o, n, {{0, n + 1, 0}}, "", moved + "x", code),
       "[diff] lib\\t.txt: a control writes past the file's signed size; fetched compressed"},
      {"a diff stream that ends early",
       LayOutByteDiff(o, n, {{100, n - 100, 0}}, zeros.substr(0, 99), moved.substr(100), code),
       "[diff] lib\\t.txt: its diff stream ends early; fetched compressed"},
      {"a stored stream cut short", cut, "[diff] lib\\t.txt: its control stream cannot be read (the zstd stream ends before its frame does)"},
      {"a stored zero-run stream cut short", runsCut,
       "[diff] lib\\t.txt: its zero-run stream cannot be read (the zstd stream ends before its frame does)"},
      {"zero runs past the diff runs",
       LayOutByteDiff(o, n, {{100, n - 100, 0}}, zeros.substr(0, 101), moved.substr(100), code),
       "[diff] lib\\t.txt: its streams hold bytes that no control uses; fetched compressed"},
      {"a header for another installed size",
       LayOutByteDiff(o + 1, n, {{0, n, 0}}, "", moved, code),
       "[diff] lib\\t.txt: it joins files of other sizes than the installed and the signed one; fetched compressed"},
      {"a diff from other bytes", fromOther, "[diff] lib\\t.txt: the rebuilt file differs from the signed SHA-256; fetched compressed"},
      {"garbage", PatternedBytes(5000, 8), "[diff] lib\\t.txt: it is not a diff of this updater's kind; fetched compressed"},
  };
  const std::string zst = ZstdCompressed(moved);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    job::DownloadRecord record = Prepare(code, moved);
    record.compressed = Form(L"t.txt.zst", zst, zst);
    record.patches.push_back({Wide(Sha256Hex(code)), Form(L"t.txt.diff", c.diff, c.diff), true});
    ASSERT_TRUE(server.ClearLog());
    const job::UpdateJob::Downloaded downloaded = Download(record);
    EXPECT_EQ(downloaded.result, StageResult::kGoOn);
    EXPECT_TRUE(StagedExactly(downloaded, moved));
    EXPECT_NE(DiagnosticLog().find(c.reason), std::string::npos) << DiagnosticLog();
    const auto answered = Moved();
    EXPECT_EQ(answered.count(L"/OrvFGUpdate/files/t.txt.diff"), 1u);
    EXPECT_EQ(answered.count(std::wstring(kZstPath)), 1u) << "the compressed whole next";
  }
}

}  // namespace
}  // namespace orv::test
