// Large files built from the installed copy of another version by their block
// map, with only the missing byte ranges fetched; and every doubt about the
// map, the server or the result ending in a whole transfer.
#include <gtest/gtest.h>

#include <thread>

#include "base/block_map.h"
#include "job_fixture.h"
#include "support/patterned_bytes.h"
#include "support/signed_release.h"
#include "win/held_file.h"
#include "win/whole_file.h"

namespace orv::test {
namespace {

using job::StageResult;

constexpr std::wstring_view kFilePath = L"/OrvFGUpdate/files/r.dat";
constexpr std::wstring_view kMapPath = L"/OrvFGUpdate/files/r.dat.orv-blockmap";


std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class BlockDeltaTest : public JobTest {
 protected:
  static constexpr size_t kOldSize = 1500000;

  void SetUp() override {
    JobTest::SetUp();
    old = PatternedBytes(kOldSize, 1);
  }

  // Installs `installed`, publishes `newFile` with `map` (its own by default)
  // and gives the record a signed release would.
  job::DownloadRecord Prepare(const std::string& installed, const std::string& newFile,
                              std::optional<std::string> map = std::nullopt) {
    EXPECT_TRUE(WriteFileBytes(Installed(L"lib\\r.dat"), installed));
    Publish(L"files\\r.dat", newFile);
    const std::string mapBytes = map.value_or(BlockMapOf(newFile));
    Publish(L"files\\r.dat.orv-blockmap", mapBytes);
    job::DownloadRecord record{L"r.dat", L"lib\\", L"2", server.BaseUrl() + L"OrvFGUpdate/files/r.dat",
                               newFile.size(), Wide(Sha256Hex(newFile))};
    record.blockMapUrl = server.BaseUrl() + L"OrvFGUpdate/files/r.dat.orv-blockmap";
    record.blockMapSize = mapBytes.size();
    record.blockMapSha256 = Wide(Sha256Hex(mapBytes));
    return record;
  }

  job::UpdateJob::Downloaded Download(const job::DownloadRecord& record) {
    auto job = StageJob();
    return job->DownloadFiles({record}, true);
  }

  std::vector<ServerLogEntry> RequestsFor(std::wstring_view path) {
    std::vector<ServerLogEntry> requests;
    for (const ServerLogEntry& entry : server.ReadLog()) {
      if (entry.path == path) requests.push_back(entry);
    }
    return requests;
  }

  // Waits until the server has logged every answer the stage received.
  void SettleLog() {
    size_t count = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
      ::Sleep(50);
      const size_t now = server.ReadLog().size();
      if (now == count && now > 0) return;
      count = now;
    }
  }

  std::string DiagnosticLog() { return ReadFileBytes(tree.AppDir() + L"Orv_Update.log"); }

  std::string old;
};

// The new file is rebuilt exactly, and the server sends only the ranges
// around the edits (by its own count), besides the map.
TEST_F(BlockDeltaTest, RebuildsTheNewFileFromAnEditedOldOne) {
  const std::string fresh = PatternedBytes(100000, 2);
  const size_t block = ChooseBlockSize(kOldSize);
  struct Case {
    const char* what;
    std::string newFile;
    long long mostFetched;
  };
  const Case cases[] = {
      {"shifted by an insertion at the start", fresh.substr(0, 1000) + old, static_cast<long long>(block)},
      {"truncated", old.substr(0, 1200000), 0},
      {"extended", old + fresh.substr(0, 50000), static_cast<long long>(50000 + block)},
      {"shifted, truncated and extended", fresh.substr(0, 777) + old.substr(5000, 1295000) + fresh.substr(1000, 30000),
       static_cast<long long>(777 + 30000 + 3 * block)},
      {"a deletion and an insertion in the middle",
       old.substr(0, 400000) + old.substr(410000, 300000) + fresh.substr(50000, 2000) + old.substr(710000),
       static_cast<long long>(2000 + 4 * block)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const job::DownloadRecord record = Prepare(old, c.newFile);
    ASSERT_TRUE(server.ClearLog());
    const job::UpdateJob::Downloaded downloaded = Download(record);
    EXPECT_EQ(downloaded.result, StageResult::kGoOn);
    EXPECT_TRUE(StagedExactly(downloaded, c.newFile));
    SettleLog();
    long long fetched = 0;
    for (const ServerLogEntry& entry : RequestsFor(kFilePath)) {
      EXPECT_EQ(entry.status, 206) << "no whole transfer: " << entry.range;
      EXPECT_EQ(entry.range.rfind("bytes=", 0), 0u) << entry.range;
      fetched += entry.bytes;
    }
    EXPECT_LE(fetched, c.mostFetched);
    const std::vector<ServerLogEntry> maps = RequestsFor(kMapPath);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].bytes, static_cast<long long>(record.blockMapSize));
  }
  EXPECT_NE(DiagnosticLog().find("[delta] r.dat: built from "), std::string::npos);
}

// Everything that makes the map, the server or the result doubtful ends in
// the whole signed file (or none), never in a wrong file staged; the
// diagnostic log says why.
TEST_F(BlockDeltaTest, DoubtsEndInAWholeTransferOrARefusal) {
  const std::string newFile = PatternedBytes(20000, 3) + old.substr(0, 1400000);
  // Every block claims the content of the old file at the same place: the
  // plan copies them, and the rebuilt file is the old one.
  const std::string oldMap = BlockMapOf(old.substr(0, newFile.size()));
  struct Case {
    const char* what;
    std::optional<std::string> map;
    bool mapDigestSigned;            // false: the signed SHA-256 is another map's
    const char* fault;               // on the file, for every request
    bool changedOnServer;            // the file served is not the signed one
    const char* reason;              // in the diagnostic log
    bool staged;
  };
  const Case cases[] = {
      {"a map whose SHA-256 is not the signed one", std::nullopt, false, nullptr, false,
       "[delta] r.dat: map refused: SHA-256 differs; fetched whole", true},
      {"a map that lies about its blocks", oldMap, true, nullptr, false,
       "[delta] r.dat: rebuilt file differs from the signed SHA-256; fetched whole", true},
      {"a map that cannot be read", std::string("ORV-BMAP but nothing else"), true, nullptr, false,
       "[delta] r.dat: map refused: shorter than its header; fetched whole", true},
      {"a server that ignores ranges", std::nullopt, true, "ignore_range", false,
       "[delta] r.dat: the server ignores ranges (status 200 for bytes 0-", true},
      {"a file changed on the server after signing", std::nullopt, true, nullptr, true,
       "[delta] r.dat: rebuilt file differs from the signed SHA-256; fetched whole", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server.ClearFaults());
    ::DeleteFileW(Staged(L"lib\\r.dat").c_str());
    job::DownloadRecord record = Prepare(old, newFile, c.map);
    if (!c.mapDigestSigned) record.blockMapSha256 = Wide(Sha256Hex(oldMap));
    if (c.changedOnServer) {
      std::string changed = newFile;
      changed[5] = static_cast<char>(~changed[5]);
      Publish(L"files\\r.dat", changed);
    }
    if (c.fault) {
      ASSERT_TRUE(server.SetFault(kFilePath, c.fault));
    }
    ASSERT_TRUE(server.ClearLog());
    job::UpdateJob::Downloaded downloaded = Download(record);
    EXPECT_EQ(downloaded.result, StageResult::kGoOn);
    if (c.staged) {
      EXPECT_TRUE(StagedExactly(downloaded, newFile)) << "the whole signed file";
    }
    // The check before the install takes only the signed file.
    EXPECT_EQ(StageJob()->CheckStagedFiles(downloaded.staged, true),
              c.staged ? StageResult::kGoOn : StageResult::kFailed);
    EXPECT_NE(DiagnosticLog().find(c.reason), std::string::npos) << DiagnosticLog();
    SettleLog();
    bool whole = false;
    for (const ServerLogEntry& entry : RequestsFor(kFilePath)) whole = whole || entry.range.empty();
    EXPECT_TRUE(whole) << "the file was asked for whole";
  }
  EXPECT_EQ(ReadFileBytes(Installed(L"lib\\r.dat")), old) << "the installed copy is only read";
}

// A stop while ranges arrive ends the stage as stopped, with nothing staged.
TEST_F(BlockDeltaTest, StopsWhileRangesArrive) {
  std::string newFile = old;
  for (size_t at = 0; at < newFile.size(); at += 100000) newFile[at] = static_cast<char>(~newFile[at]);
  const job::DownloadRecord record = Prepare(old, newFile);
  ASSERT_TRUE(server.SetFault(kFilePath, "slow", "\"chunk\": 1024, \"delay\": 0.05"));
  auto job = StageJob();
  std::thread stopper([&] {
    ::Sleep(700);
    job->Terminate();
  });
  const job::UpdateJob::Downloaded downloaded = job->DownloadFiles({record}, true);
  stopper.join();
  EXPECT_EQ(downloaded.result, StageResult::kStopped);
  EXPECT_FALSE(FileExists(Staged(L"lib\\r.dat")));
  EXPECT_EQ(DiagnosticLog().find("fetched whole"), std::string::npos) << "a stop is no fallback";
}

}  // namespace
}  // namespace orv::test
