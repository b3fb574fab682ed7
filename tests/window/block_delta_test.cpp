// Large files built from the installed copy of another version by their block
// map, with only the missing byte ranges fetched; and every doubt about the
// map, the server or the result ending in a whole transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "base/block_map.h"
#include "base/multipart_ranges.h"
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

  // Prepare, with nothing staged, logged or played before, and `fault` on the file.
  job::DownloadRecord PrepareAfresh(const std::string& newFile, const char* fault, const char* settings) {
    EXPECT_TRUE(server.ClearFaults());
    ::DeleteFileW(Staged(L"lib\\r.dat").c_str());
    ::DeleteFileW((tree.AppDir() + L"Orv_Update.log").c_str());
    job::DownloadRecord record = Prepare(old, newFile);
    if (fault) {
      EXPECT_TRUE(server.SetFault(kFilePath, fault, settings));
    }
    EXPECT_TRUE(server.ClearLog());
    return record;
  }

  // Downloads `record`, which must come out as `newFile` from its installed
  // copy and ranges alone (no whole transfer after them), and gives the file's requests.
  std::vector<ServerLogEntry> BuiltFromRanges(const job::DownloadRecord& record, const std::string& newFile) {
    job::UpdateJob::Downloaded downloaded = Download(record);
    EXPECT_EQ(downloaded.result, StageResult::kGoOn);
    EXPECT_TRUE(StagedExactly(downloaded, newFile));
    EXPECT_EQ(StageJob()->CheckStagedFiles(downloaded.staged, true), StageResult::kGoOn);
    EXPECT_EQ(DiagnosticLog().find("fetched whole"), std::string::npos) << DiagnosticLog();
    SettleLog();
    return RequestsFor(kFilePath);
  }

  // The old file with one byte flipped every `step` bytes from `first` on.
  std::string EditedEvery(size_t first, size_t step) const {
    std::string edited = old;
    for (size_t at = first; at < edited.size(); at += step) edited[at] = static_cast<char>(~edited[at]);
    return edited;
  }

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
  EXPECT_NE(DiagnosticLog().find("[delta] lib\\r.dat: built from "), std::string::npos);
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
       "[delta] lib\\r.dat: map refused: SHA-256 differs; fetched whole", true},
      {"a map that lies about its blocks", oldMap, true, nullptr, false,
       "[delta] lib\\r.dat: rebuilt file differs from the signed SHA-256; fetched whole", true},
      {"a map that cannot be read", std::string("ORV-BMAP but nothing else"), true, nullptr, false,
       "[delta] lib\\r.dat: map refused: shorter than its header; fetched whole", true},
      {"a file changed on the server after signing", std::nullopt, true, nullptr, true,
       "[delta] lib\\r.dat: rebuilt file differs from the signed SHA-256; fetched whole", false},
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

// The ranges go many to a request; whatever form the server answers in, the
// file is rebuilt exactly and nothing that came is asked for again: one part
// only, fewer parts, or the whole file (used as the whole transfer).
TEST_F(BlockDeltaTest, ManyRangesToARequestWhateverTheServerAnswers) {
  const std::string newFile = EditedEvery(50000, 150000);
  const size_t block = ChooseBlockSize(kOldSize);
  struct Case {
    const char* what;
    const char* fault;
    const char* settings;
    bool whole;           // the one answer is the whole file
    size_t partsFirst;    // ranges the first answer brings (0: all asked)
    const char* logged;   // in the diagnostic log
  };
  const Case cases[] = {
      {"206 multipart", nullptr, "", false, 0, "[delta] lib\\r.dat: built from"},
      {"one part for many ranges", "one_part", "", false, 1, "ranges; one range a request from here"},
      {"fewer parts than asked", "fewer_parts", "\"parts\": 3", false, 3, "the server sent 3 of "},
      {"200 for many ranges", "whole_for_ranges", "", true, 0, "the server sent the whole file for ranges"},
      {"200 for every range", "ignore_range", "", true, 0, "the server sent the whole file for ranges"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ServerLogEntry> requests = BuiltFromRanges(PrepareAfresh(newFile, c.fault, c.settings), newFile);
    EXPECT_NE(DiagnosticLog().find(c.logged), std::string::npos) << DiagnosticLog();
    ASSERT_FALSE(requests.empty());
    const size_t asked = static_cast<size_t>(std::count(requests[0].range.begin(), requests[0].range.end(), ',')) + 1;
    EXPECT_GE(asked, 9u) << requests[0].range;
    long long bytes = 0;
    for (const ServerLogEntry& entry : requests) bytes += entry.bytes;
    if (c.whole) {
      ASSERT_EQ(requests.size(), 1u) << "the whole file is not asked for again";
      EXPECT_EQ(requests[0].status, 200);
      EXPECT_EQ(bytes, static_cast<long long>(newFile.size()));
      continue;
    }
    // The ranges the first answer did not bring, one request each.
    EXPECT_EQ(requests.size(), c.partsFirst == 0 ? 1u : 1 + asked - c.partsFirst);
    for (size_t i = 1; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].range.find(','), std::string::npos) << requests[i].range;
    }
    for (const ServerLogEntry& entry : requests) EXPECT_EQ(entry.status, 206);
    // The blocks around the edits and, for a multipart answer, its part heads.
    EXPECT_LE(bytes, static_cast<long long>(asked * (2 * block + 200)));
  }
}

// More ranges than one request takes go several requests in flight; the
// answers are written in order whatever order they arrive in, and a server
// that stops answering many at once is then asked one at a time.
TEST_F(BlockDeltaTest, ManyRequestsInFlightWriteTheFileInOrder) {
  const std::string newFile = EditedEvery(3000, 7000);
  struct Case {
    const char* what;
    const char* fault;
    const char* settings;
  };
  const Case cases[] = {
      {"every answer as asked", nullptr, ""},
      // The first request and one of those in flight: the later one comes first.
      {"answers that come out of order", "slow", "\"chunk\": 4096, \"delay\": 0.02, \"times\": 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<ServerLogEntry> requests = BuiltFromRanges(PrepareAfresh(newFile, c.fault, c.settings), newFile);
    std::vector<std::string> asked;
    for (const ServerLogEntry& entry : requests) {
      EXPECT_EQ(entry.status, 206);
      for (size_t at = 6; at != std::string::npos + 1; at = entry.range.find(',', at) + 1) {
        asked.push_back(entry.range.substr(at, entry.range.find(',', at) - at));
      }
    }
    // Every range once, in as few requests as they fit in.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(std::adjacent_find(asked.begin(), asked.end()), asked.end()) << "a range asked twice";
    EXPECT_GT(asked.size(), 2 * kMaxRangesPerRequest);
    EXPECT_EQ(requests.size(), (asked.size() + kMaxRangesPerRequest - 1) / kMaxRangesPerRequest);
    EXPECT_NE(DiagnosticLog().find(" in flight"), std::string::npos) << DiagnosticLog();
  }
}

// A multipart answer that breaks off, or breaks the format, never stages a
// wrong file: the file is fetched whole.
TEST_F(BlockDeltaTest, AMultipartAnswerCutShortFallsBackToTheWholeFile) {
  const std::string newFile = EditedEvery(50000, 150000);
  const job::DownloadRecord record = Prepare(old, newFile);
  ASSERT_TRUE(server.SetFault(kFilePath, "truncate", "\"bytes\": 3000, \"times\": 1"));
  const job::UpdateJob::Downloaded downloaded = Download(record);
  EXPECT_EQ(downloaded.result, StageResult::kGoOn);
  EXPECT_TRUE(StagedExactly(downloaded, newFile));
  EXPECT_NE(DiagnosticLog().find("; fetched whole"), std::string::npos) << DiagnosticLog();
}

// A stop while ranges arrive ends the stage as stopped, with nothing staged.
TEST_F(BlockDeltaTest, StopsWhileRangesArrive) {
  const std::string newFile = EditedEvery(0, 100000);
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
