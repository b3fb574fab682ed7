// Transfers that break and go on later from the bytes kept in the resume store.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "job/resume_store.h"
#include "job_fixture.h"
#include "support/patterned_bytes.h"
#include "support/signed_release.h"
#include "win/held_file.h"

namespace orv::test {
namespace {

using Lines = std::vector<std::wstring>;
using job::StageResult;

constexpr std::wstring_view kUrlPath = L"/OrvFGUpdate/files/r.dll";


class ResumeTest : public JobTest {
 protected:
  static constexpr size_t kSize = 1500000;  // above the size the store begins at

  void SetUp() override {
    JobTest::SetUp();
    content = PatternedBytes(kSize, 1);
    const std::string hex = Sha256Hex(content);
    digest.assign(hex.begin(), hex.end());
    record = {L"r.dll", L"lib\\", L"2", server.BaseUrl() + L"OrvFGUpdate/files/r.dll", content.size(), digest};
    Publish(L"files\\r.dll", content);
  }

  std::wstring Store() const { return job::ResumeStoreFolder(tree.AppDir()); }
  std::wstring Stem() const { return digest + L"-" + std::to_wstring(kSize); }
  std::wstring KeptPath() const { return Store() + Stem() + L".part"; }
  std::wstring ValidatorPath() const { return Store() + Stem() + L".validator"; }
  size_t Kept() const { return FileExists(KeptPath()) ? ReadFileBytes(KeptPath()).size() : 0; }

  // One download stage of the record, as a verifying job runs it.
  job::UpdateJob::Downloaded Download(bool verifying = true) {
    auto job = StageJob();
    return job->DownloadFiles({record}, verifying);
  }

  // The requests for the file since the log was last cleared: Range header,
  // status, body bytes, in the order their answers ended.
  struct Request {
    std::string range;
    int status;
    long long bytes;
    bool operator==(const Request&) const = default;
  };
  std::vector<Request> FileRequests(size_t atLeast) {
    std::vector<Request> requests;
    for (int attempt = 0; attempt < 100 && requests.size() < atLeast; ++attempt) {
      requests.clear();
      for (const ServerLogEntry& entry : server.ReadLog()) {
        if (entry.path == kUrlPath) requests.push_back({entry.range, entry.status, entry.bytes});
      }
      if (requests.size() < atLeast) ::Sleep(20);
    }
    return requests;
  }

  // The transfer is cut after `bytes` bytes; they stay in the store.
  void CutAfter(size_t bytes) {
    ASSERT_TRUE(server.SetFault(kUrlPath, "truncate", "\"bytes\": " + std::to_string(bytes) + ", \"times\": 1"));
  }

  // The staged file is the signed one: received whole, digest as signed.
  static bool StagedAsSigned(const job::UpdateJob::Downloaded& downloaded, const std::wstring& digest) {
    if (downloaded.staged.size() != 1 || !downloaded.staged[0].held) return false;
    const auto& hex = downloaded.staged[0].held->Sha256Hex();
    return hex && std::wstring(hex->begin(), hex->end()) == digest;
  }

  std::string content;
  std::wstring digest;
  job::DownloadRecord record;
};

TEST_F(ResumeTest, ATransferCutAtSeveralPointsGoesOnFromTheKeptBytes) {
  // Stopped by the user, then cut by the server twice, then complete.
  ASSERT_TRUE(server.SetFault(kUrlPath, "slow", "\"chunk\": 8192, \"delay\": 0.02, \"times\": 1"));
  job::UpdateJob::Downloaded downloaded;
  bool validatorWhileArriving = false;
  {
    auto job = StageJob();
    std::thread stopper([&] {
      ::Sleep(400);
      // Stored before the first byte, so that even a killed updater leaves bytes that can be continued.
      validatorWhileArriving = FileExists(ValidatorPath());
      job->Terminate();
    });
    downloaded = job->DownloadFiles({record}, true);
    stopper.join();
  }
  EXPECT_EQ(downloaded.result, StageResult::kStopped);
  EXPECT_TRUE(validatorWhileArriving);
  const size_t stoppedAt = Kept();
  EXPECT_GT(stoppedAt, 0u) << "what arrived before the stop is kept";
  EXPECT_LT(stoppedAt, 400000u);
  EXPECT_TRUE(FileExists(ValidatorPath()));
  EXPECT_FALSE(FileExists(Staged(L"lib\\r.dll")));

  CutAfter(100000);
  downloaded = Download();
  EXPECT_EQ(downloaded.result, StageResult::kGoOn) << "a broken transfer goes on with the next file";
  EXPECT_FALSE(downloaded.staged.at(0).held);
  EXPECT_EQ(Kept(), stoppedAt + 100000);
  CutAfter(200000);
  downloaded = Download();
  EXPECT_EQ(Kept(), stoppedAt + 300000);
  EXPECT_TRUE(ReadFileBytes(KeptPath()) == content.substr(0, stoppedAt + 300000)) << "the kept bytes begin the file";

  window->MemStatus.Clear();
  downloaded = Download();
  EXPECT_EQ(downloaded.result, StageResult::kGoOn);
  EXPECT_TRUE(StagedAsSigned(downloaded, digest));
  EXPECT_EQ(Log(), (Lines{L"正在下载升级文件！", L"正在下载r.dll！"})) << "the status lines of any download";
  EXPECT_FALSE(FileExists(KeptPath())) << "the finished file left the store for the staging folder";
  EXPECT_FALSE(FileExists(ValidatorPath()));

  // In the order of the byte they asked from: the stopped answer may end after the next.
  std::vector<Request> requests = FileRequests(4);
  std::sort(requests.begin(), requests.end(), [](const Request& a, const Request& b) {
    return a.range.size() != b.range.size() ? a.range.size() < b.range.size() : a.range < b.range;
  });
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].range, "");
  EXPECT_EQ(requests[0].status, 200);
  const auto from = [](size_t byte) { return "bytes=" + std::to_string(byte) + "-"; };
  EXPECT_EQ(requests[1], (Request{from(stoppedAt), 206, 100000}));
  EXPECT_EQ(requests[2], (Request{from(stoppedAt + 100000), 206, 200000}));
  EXPECT_EQ(requests[3], (Request{from(stoppedAt + 300000), 206, static_cast<long long>(kSize - stoppedAt - 300000)}));

  auto job = StageJob();
  EXPECT_EQ(job->InstallFiles(downloaded.staged, true), StageResult::kGoOn);
  job->WaitForCommittedInstall();
  EXPECT_TRUE(ReadFileBytes(Installed(L"lib\\r.dll")) == content);
}

// Answers that do not prove the same file from the kept byte on: the kept
// bytes are never joined, the whole file comes again.
TEST_F(ResumeTest, AnswersThatDoNotContinueTheKeptBytesGiveAWholeTransfer) {
  struct Case {
    const char* what;
    bool rewritten;  // the kept bytes came from another file than the one served afterwards
    const char* kind;
    const char* settings;
    std::vector<int> statuses;  // of the requests after the cut
  };
  const Case cases[] = {
      {"ranges ignored", false, "ignore_range", "", {200}},
      {"a range starting too early", false, "wrong_range", "\"shift\": -1", {206, 200}},
      {"a range starting too late", false, "wrong_range", "\"shift\": 1", {206, 200}},
      {"a range of another size", false, "wrong_range", "\"shift\": 1, \"total\": 3000000", {206, 200}},
      {"a refused range", false, "status", "\"status\": 416", {416, 200}},
      {"a changed file served as a range all the same", true, "changed", "", {206, 200}},
      {"a changed file, If-Range honoured", true, nullptr, "", {200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server.ClearFaults());
    if (c.rewritten) Publish(L"files\\r.dll", PatternedBytes(kSize, 2));
    CutAfter(250000);
    Download();
    ASSERT_EQ(Kept(), 250000u);
    if (c.rewritten) {
      Publish(L"files\\r.dll", content);
      // A new modification time, whatever the clock's resolution.
      const std::wstring path = serverRoot.Path() + L"OrvFGUpdate\\files\\r.dll";
      win::FileHandle file(::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      FILETIME later{};
      ::GetSystemTimeAsFileTime(&later);
      later.dwHighDateTime += 1;
      EXPECT_TRUE(::SetFileTime(file.Get(), nullptr, nullptr, &later));
    }
    if (c.kind) {
      std::string settings = c.settings;
      ASSERT_TRUE(server.SetFault(kUrlPath, c.kind, settings + (settings.empty() ? "" : ", ") + "\"times\": 1"));
    }
    ASSERT_TRUE(server.ClearLog());
    const job::UpdateJob::Downloaded downloaded = Download();
    EXPECT_TRUE(StagedAsSigned(downloaded, digest)) << "the staged file is the whole signed file";
    const std::vector<Request> requests = FileRequests(c.statuses.size());
    ASSERT_EQ(requests.size(), c.statuses.size());
    EXPECT_EQ(requests[0].range, "bytes=250000-") << "the kept bytes were offered";
    for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].status, c.statuses[i]) << i;
    EXPECT_EQ(requests.back().bytes, static_cast<long long>(kSize)) << "the whole file moved again";
    if (requests.size() > 1) {
      EXPECT_EQ(requests.back().range, "") << "asked for whole";
    }
    EXPECT_FALSE(FileExists(KeptPath()));
  }
}

TEST_F(ResumeTest, AJoinedFileWhoseDigestDiffersIsRefusedAndItsKeptBytesGo) {
  CutAfter(250000);
  Download();
  ASSERT_EQ(Kept(), 250000u);
  // The kept bytes went bad on the disk; their validator still matches the server's file.
  ASSERT_TRUE(WriteFileBytes(KeptPath(), PatternedBytes(250000, 3)));
  ASSERT_TRUE(server.ClearLog());
  ASSERT_TRUE(WriteFileBytes(Installed(L"lib\\r.dll"), "old r"));

  job::UpdateJob::Downloaded downloaded = Download();
  EXPECT_EQ(FileRequests(1).at(0), (Request{"bytes=250000-", 206, static_cast<long long>(kSize - 250000)}));
  EXPECT_FALSE(FileExists(KeptPath()));
  EXPECT_FALSE(FileExists(ValidatorPath()));
  window->MemStatus.Clear();
  {
    auto job = StageJob();
    EXPECT_EQ(job->InstallFiles(downloaded.staged, true), StageResult::kFailed);
  }
  EXPECT_EQ(Log(), (Lines{L"正在更新文件！", L"r.dll更新失败！"})) << "refused as any file that does not match";
  EXPECT_EQ(ReadFileBytes(Installed(L"lib\\r.dll")), "old r");
  downloaded.staged.clear();

  // Nothing is kept, so the next transfer is whole and right.
  ASSERT_TRUE(server.ClearLog());
  downloaded = Download();
  EXPECT_TRUE(StagedAsSigned(downloaded, digest));
  EXPECT_EQ(FileRequests(1).at(0), (Request{"", 200, static_cast<long long>(kSize)}));
}

TEST_F(ResumeTest, TheStoreKeepsOnlyTheReleasesEntriesWithinItsCap) {
  CutAfter(250000);
  Download();
  ASSERT_EQ(Kept(), 250000u);
  // Left by earlier releases, or not the store's at all.
  const std::wstring other = std::wstring(64, L'e') + L"-900000";
  ASSERT_TRUE(WriteFileBytes(Store() + other + L".part", std::string(1000, 'x')));
  ASSERT_TRUE(WriteFileBytes(Store() + other + L".validator", "\"v\""));
  ASSERT_TRUE(WriteFileBytes(Store() + L"stray.tmp", "x"));
  ASSERT_TRUE(CreateFolders(Store() + L"sub"));

  // The stage begins by tidying: the entry of this release stays and is continued.
  ASSERT_TRUE(server.ClearLog());
  const job::UpdateJob::Downloaded downloaded = Download();
  EXPECT_TRUE(StagedAsSigned(downloaded, digest));
  EXPECT_EQ(FileRequests(1).at(0).range, "bytes=250000-");
  EXPECT_FALSE(FileExists(Store() + other + L".part"));
  EXPECT_FALSE(FileExists(Store() + other + L".validator"));
  EXPECT_FALSE(FileExists(Store() + L"stray.tmp"));
  EXPECT_TRUE(FolderExists(Store() + L"sub")) << "folders are left alone";

  // The cap: the entries with the most kept bytes stay while they fit.
  const std::wstring a = std::wstring(64, L'a') + L"-5000";
  const std::wstring b = std::wstring(64, L'b') + L"-5000";
  const std::wstring c = std::wstring(64, L'c') + L"-5000";
  for (const auto& [stem, bytes] : {std::pair{a, 3000}, std::pair{b, 2000}, std::pair{c, 1000}}) {
    ASSERT_TRUE(WriteFileBytes(Store() + stem + L".part", std::string(bytes, 'k')));
    ASSERT_TRUE(WriteFileBytes(Store() + stem + L".validator", "\"v\""));
  }
  EXPECT_EQ(job::TidyResumeStore(Store(), nullptr, 4500).size(), 2u);
  EXPECT_TRUE(FileExists(Store() + a + L".part"));
  EXPECT_FALSE(FileExists(Store() + b + L".part"));
  EXPECT_FALSE(FileExists(Store() + b + L".validator"));
  EXPECT_TRUE(FileExists(Store() + c + L".part"));
  // The default cap is the store's figure.
  EXPECT_TRUE(job::TidyResumeStore(Store(), nullptr).empty());
  EXPECT_EQ(job::kResumeStoreCap, 2ull << 30);
}

TEST_F(ResumeTest, SmallFilesGoWithoutTheStore) {
  const std::string small = PatternedBytes(job::kResumeMinimumSize - 1, 4);
  Publish(L"files\\s.dll", small);
  const std::string hex = Sha256Hex(small);
  const job::DownloadRecord smallRecord{L"s.dll", L"", L"2", server.BaseUrl() + L"OrvFGUpdate/files/s.dll",
                                        small.size(), std::wstring(hex.begin(), hex.end())};
  ASSERT_TRUE(server.SetFault(L"/OrvFGUpdate/files/s.dll", "truncate", "\"bytes\": 1000, \"times\": 1"));
  auto job = StageJob();
  job->DownloadFiles({smallRecord}, true);
  EXPECT_FALSE(FileExists(Store() + std::wstring(hex.begin(), hex.end()) + L"-" + std::to_wstring(small.size()) + L".part"));
  const job::UpdateJob::Downloaded downloaded = job->DownloadFiles({smallRecord}, true);
  EXPECT_TRUE(StagedAsSigned(downloaded, std::wstring(hex.begin(), hex.end())));
}

TEST_F(ResumeTest, OnlyAVerifyingRunUsesTheStore) {
  CutAfter(250000);
  Download();
  ASSERT_EQ(Kept(), 250000u);
  ASSERT_TRUE(server.ClearLog());
  CutAfter(100000);
  const job::UpdateJob::Downloaded downloaded = Download(false);
  EXPECT_EQ(FileRequests(1).at(0), (Request{"", 200, 100000})) << "nothing is asked for from the kept byte";
  EXPECT_EQ(Kept(), 250000u) << "and the store is not touched";
  // A release that gives no digest offers nothing to join to.
  job::DownloadRecord unsigned_ = record;
  unsigned_.sha256.clear();
  ASSERT_TRUE(server.ClearLog());
  auto job = StageJob();
  job->DownloadFiles({unsigned_}, false);
  EXPECT_EQ(FileRequests(1).at(0), (Request{"", 200, static_cast<long long>(kSize)}));
}

}  // namespace
}  // namespace orv::test
