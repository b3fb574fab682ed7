// The HTTP client against the real test server (tools/update_server), with its
// faults standing in for broken servers.
#include "win/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/tcp_listener.h"
#include "support/temp_folder.h"
#include "support/update_server_process.h"

namespace orv::win {

void PrintTo(HttpOutcome outcome, std::ostream* out) {
  static const char* const kNames[] = {"kOk", "kFailed", "kStopped", "kTooLarge"};
  *out << kNames[static_cast<int>(outcome)];
}

}  // namespace orv::win

namespace orv::test {
namespace {

using win::HttpClient;
using win::HttpOutcome;
using win::HttpResult;
using Clock = std::chrono::steady_clock;

std::string Bytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed;
  for (char& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<char>(state >> 24);
  }
  return bytes;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Every event of the client, in the order raised.
struct EventRecord {
  std::vector<std::int64_t> begins;
  std::vector<std::int64_t> progress;
  int ends = 0;

  void Attach(HttpClient& client) {
    client.SetEvents({[this](std::int64_t announced) { begins.push_back(announced); },
                      [this](std::int64_t bytes) { progress.push_back(bytes); }, [this] { ++ends; }});
  }
  void Clear() { *this = EventRecord{}; }
};

class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() {
    WriteFileBytes(root_ + L"OrvFGUpdate\\data.bin", data_);
    WriteFileBytes(root_ + L"OrvFGUpdate\\small.txt", small_);
    WriteFileBytes(root_ + L"OrvFGUpdate\\\u4E2D\u6587 \u6587\u4EF6.dll", small_);  // 中文 文件.dll
    WriteFileBytes(root_ + L"OrvFGUpdate\\lib\\a.dll", small_);
    WriteFileBytes(root_ + L"OrvFGUpdate\\slow.bin", slow_);
    events_.Attach(client_);
  }

  void SetUp() override { ASSERT_TRUE(server_.Running()) << std::string(server_.Error().begin(), server_.Error().end()); }

  std::wstring Url(const std::wstring& path) const { return server_.BaseUrl() + path; }

  // Begin and end pair up, and progress climbs by whole blocks to the result's count.
  void ExpectBalancedEvents(const HttpResult& result) const {
    EXPECT_EQ(events_.ends, static_cast<int>(events_.begins.size()));
    for (size_t i = 1; i < events_.progress.size(); ++i) EXPECT_GT(events_.progress[i], events_.progress[i - 1]);
    if (!events_.progress.empty()) {
      EXPECT_LE(events_.progress.back(), result.bytes);
    }
  }

  // Several read blocks and more than one write buffer, not a whole number of either.
  const std::string data_ = Bytes(1700 * 1024 + 17, 1);
  const std::string small_ = "small file\r\n";
  const std::string slow_ = Bytes(24 * 1024, 2);
  TempFolder temp_;
  const std::wstring root_ = temp_.Path();
  UpdateServerProcess server_{root_};
  HttpClient client_;
  EventRecord events_;
};

TEST_F(HttpClientTest, FetchesABodyIntoAStringAndAFileThroughOneClient) {
  std::string body = "old";
  const HttpResult toString = client_.GetToString(Url(L"OrvFGUpdate/data.bin"), body);
  EXPECT_EQ(toString.outcome, HttpOutcome::kOk) << toString.error;
  EXPECT_TRUE(toString.Ok());
  EXPECT_EQ(toString.status, 200u);
  EXPECT_EQ(toString.bytes, static_cast<std::int64_t>(data_.size()));
  EXPECT_TRUE(toString.error.empty());
  EXPECT_TRUE(body == data_);

  const std::wstring file = temp_ / L"out.bin";
  WriteFileBytes(file, std::string(2 * data_.size(), 'x'));  // a longer file is replaced, not overwritten in part
  const HttpResult toFile = client_.GetToFile(Url(L"OrvFGUpdate/data.bin"), file);
  EXPECT_TRUE(toFile.Ok()) << toFile.error;
  EXPECT_EQ(toFile.bytes, static_cast<std::int64_t>(data_.size()));
  EXPECT_TRUE(ReadFileBytes(file) == data_);

  const std::vector<ServerLogEntry> log = server_.WaitForLog(2);
  ASSERT_EQ(log.size(), 2u);
  for (const ServerLogEntry& entry : log) {
    EXPECT_EQ(entry.method, "GET");
    EXPECT_EQ(entry.target, "/OrvFGUpdate/data.bin");
    EXPECT_EQ(entry.status, 200);
  }
}

TEST_F(HttpClientTest, SendsCharactersAUrlCannotHoldPercentEncoded) {
  struct Case { const wchar_t* path; const char* target; };
  const Case cases[] = {
      {L"OrvFGUpdate/\u4E2D\u6587 \u6587\u4EF6.dll", "/OrvFGUpdate/%E4%B8%AD%E6%96%87%20%E6%96%87%E4%BB%B6.dll"},
      // Already encoded text goes out as it is.
      {L"OrvFGUpdate/%E4%B8%AD%E6%96%87%20%E6%96%87%E4%BB%B6.dll",
       "/OrvFGUpdate/%E4%B8%AD%E6%96%87%20%E6%96%87%E4%BB%B6.dll"},
      // A backslash travels encoded; this server takes it as a folder separator.
      {L"OrvFGUpdate/lib\\a.dll", "/OrvFGUpdate/lib%5Ca.dll"},
      // The fragment stays with the client; the query goes along.
      {L"OrvFGUpdate/small.txt?v=1 2#top", "/OrvFGUpdate/small.txt?v=1%202"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(server_.ClearLog());
    std::string body;
    const HttpResult result = client_.GetToString(Url(c.path), body);
    EXPECT_TRUE(result.Ok()) << c.target << ": " << std::string(result.error.begin(), result.error.end());
    EXPECT_EQ(body, small_) << c.target;
    const std::vector<ServerLogEntry> log = server_.WaitForLog(1);
    ASSERT_EQ(log.size(), 1u) << c.target;
    EXPECT_EQ(log[0].target, c.target);
  }
}

TEST_F(HttpClientTest, EventsFollowTheTransferWithOrWithoutAnnouncedLength) {
  struct Case { const char* fault; std::int64_t announced; };
  const Case cases[] = {{"", static_cast<std::int64_t>(data_.size())}, {"chunked", 0}, {"until_close", 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(server_.ClearFaults());
    if (*c.fault) {
      ASSERT_TRUE(server_.SetFault(L"/OrvFGUpdate/data.bin", c.fault));
    }
    events_.Clear();
    std::string body;
    const HttpResult result = client_.GetToString(Url(L"OrvFGUpdate/data.bin"), body);
    EXPECT_TRUE(result.Ok()) << c.fault << ": " << std::string(result.error.begin(), result.error.end());
    EXPECT_TRUE(body == data_) << c.fault;
    EXPECT_EQ(events_.begins, std::vector<std::int64_t>{c.announced}) << c.fault;
    EXPECT_EQ(events_.ends, 1) << c.fault;
    ASSERT_GE(events_.progress.size(), 2u) << c.fault;
    EXPECT_EQ(events_.progress.back(), static_cast<std::int64_t>(data_.size())) << c.fault;
    ExpectBalancedEvents(result);
  }
}

TEST_F(HttpClientTest, ErrorStatusesAndRedirectionsFailWithTheirStatusAndLeaveTargetsAlone) {
  struct Case { const char* name; const wchar_t* path; const char* fault; const char* settings; unsigned status; };
  const Case cases[] = {
      {"missing", L"OrvFGUpdate/none.bin", "", "", 404},
      {"server error", L"OrvFGUpdate/data.bin", "status", "\"status\": 500", 500},
      {"found", L"OrvFGUpdate/data.bin", "redirect", "\"location\": \"/OrvFGUpdate/small.txt\"", 302},
      {"moved", L"OrvFGUpdate/data.bin", "redirect", "\"location\": \"/OrvFGUpdate/small.txt\", \"status\": 301", 301},
      {"no content", L"OrvFGUpdate/data.bin", "status", "\"status\": 204", 204},
  };
  const std::wstring file = temp_ / L"kept.bin";
  for (const Case& c : cases) {
    ASSERT_TRUE(server_.ClearFaults());
    ASSERT_TRUE(server_.ClearLog());
    if (*c.fault) {
      ASSERT_TRUE(server_.SetFault(L"/OrvFGUpdate/data.bin", c.fault, c.settings));
    }
    WriteFileBytes(file, "earlier");
    events_.Clear();

    std::string body = "before";
    const HttpResult toString = client_.GetToString(Url(c.path), body);
    const HttpResult toFile = client_.GetToFile(Url(c.path), file);
    if (c.status == 204) {
      // A 2xx without a body is a success with an empty body.
      EXPECT_TRUE(toString.Ok()) << c.name;
      EXPECT_EQ(body, "") << c.name;
      EXPECT_EQ(ReadFileBytes(file), "") << c.name;
      continue;
    }
    for (const HttpResult& result : {toString, toFile}) {
      EXPECT_EQ(result.outcome, HttpOutcome::kFailed) << c.name;
      EXPECT_EQ(result.status, c.status) << c.name;
      EXPECT_EQ(result.bytes, 0) << c.name;
      EXPECT_FALSE(result.error.empty()) << c.name;
    }
    EXPECT_EQ(body, "before") << c.name;
    EXPECT_EQ(ReadFileBytes(file), "earlier") << c.name;
    EXPECT_TRUE(events_.begins.empty()) << c.name << ": no body, no events";
    EXPECT_EQ(events_.ends, 0) << c.name;
    // A redirection is not followed: the server sees the two requests and nothing more.
    const bool redirected = c.status / 100 == 3;
    const std::vector<ServerLogEntry> log = server_.WaitForLog(redirected ? 3 : 2, redirected ? 1000 : 5000);
    ASSERT_EQ(log.size(), 2u) << c.name;
    EXPECT_EQ(log[0].status, static_cast<int>(c.status)) << c.name;
    EXPECT_EQ(log[1].target, log[0].target) << c.name;
  }
}

TEST_F(HttpClientTest, BrokenAnswersFail) {
  struct Case { const char* fault; const char* settings; bool answered; };
  const Case cases[] = {
      {"truncate", "", true},                    // Content-Length of the whole file, half of it sent
      {"truncate", "\"bytes\": 0", true},        // headers only
      {"close", "", false},                      // closed without an answer
      {"close", "\"reset\": true", false},       // reset without an answer
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(server_.SetFault(L"/OrvFGUpdate/data.bin", c.fault, c.settings));
    events_.Clear();
    std::string body = "before";
    const HttpResult result = client_.GetToString(Url(L"OrvFGUpdate/data.bin"), body);
    const std::string name = std::string(c.fault) + " " + c.settings;
    EXPECT_EQ(result.outcome, HttpOutcome::kFailed) << name;
    EXPECT_EQ(result.status, c.answered ? 200u : 0u) << name;
    EXPECT_LT(result.bytes, static_cast<std::int64_t>(data_.size())) << name;
    EXPECT_FALSE(result.error.empty()) << name;
    EXPECT_TRUE(body == "before") << name;
    ExpectBalancedEvents(result);

    const std::wstring file = temp_ / L"cut.bin";
    EXPECT_EQ(client_.GetToFile(Url(L"OrvFGUpdate/data.bin"), file).outcome, HttpOutcome::kFailed) << name;
  }
}

TEST_F(HttpClientTest, AStalledServerFailsWithinTheReceiveTimeOut) {
  client_.SetTimeouts(2000, 2000, 2000, 2000);
  for (const char* settings : {"\"seconds\": 60", "\"seconds\": 60, \"before_headers\": true"}) {
    ASSERT_TRUE(server_.SetFault(L"/OrvFGUpdate/data.bin", "stall", settings));
    events_.Clear();
    std::string body = "before";
    const Clock::time_point start = Clock::now();
    const HttpResult result = client_.GetToString(Url(L"OrvFGUpdate/data.bin"), body);
    const double seconds = SecondsSince(start);
    EXPECT_EQ(result.outcome, HttpOutcome::kFailed) << settings;
    EXPECT_TRUE(body == "before") << settings;
    EXPECT_GE(seconds, 1.5) << settings;
    EXPECT_LT(seconds, 10.0) << settings;
    ExpectBalancedEvents(result);
  }
}

// A 1 s allowance and a floor of 4 KB/s: 7 s for the 24 KB file, 5 s for a
// body of unknown size (16 KB), 2 s for a capped body without a length (4 KB)
// plus a second for each 4 KB that arrives.
constexpr win::HttpDeadline kShortDeadline{1000, 4 * 1024, 16 * 1024, 4 * 1024};
// The manifest's limit: only a cap, which the deadline must not count.
constexpr std::int64_t kManifestCap = 16 * 1024 * 1024;

TEST_F(HttpClientTest, ATransferThatFallsBehindTheFloorRateFailsAtItsDeadline) {
  using win::HttpLimit;
  const std::int64_t size = static_cast<std::int64_t>(slow_.size());
  struct Case { const char* fault; const char* settings; std::int64_t limit; HttpLimit kind; double deadline; };
  const Case cases[] = {
      // A byte every 2 s: each wait is short, the whole would take 14 hours.
      {"slow", "\"chunk\": 1, \"delay\": 2", -1, HttpLimit::kSize, 7.0},
      // A byte every 20 s, far longer than what is left of the deadline: the
      // wait for it is cut short, though the receive time-out is 30 s.
      {"slow", "\"chunk\": 1, \"delay\": 20", size, HttpLimit::kSize, 7.0},
      {"stall", "\"seconds\": 60", -1, HttpLimit::kSize, 7.0},
      // No headers: a known size sets the deadline, or without one the bound of 16 KB.
      {"stall", "\"seconds\": 60, \"before_headers\": true", size, HttpLimit::kSize, 7.0},
      {"stall", "\"seconds\": 60, \"before_headers\": true", -1, HttpLimit::kSize, 5.0},
      // A manifest dripped a byte a second: its cap of 16 MiB would allow
      // over an hour; the announced 24 KB or, without a length, the small
      // allowance and the few bytes that came count instead.
      {"slow", "\"chunk\": 1, \"delay\": 1", kManifestCap, HttpLimit::kCap, 7.0},
      {"chunked", "\"chunk\": 1, \"delay\": 1", kManifestCap, HttpLimit::kCap, 2.0},
      {"stall", "\"seconds\": 60, \"before_headers\": true", kManifestCap, HttpLimit::kCap, 2.0},
  };
  client_.SetDeadline(kShortDeadline);
  for (const Case& c : cases) {
    const std::string name = std::string(c.fault) + " " + c.settings + " limit " + std::to_string(c.limit);
    ASSERT_TRUE(server_.SetFault(L"/OrvFGUpdate/slow.bin", c.fault, c.settings));
    events_.Clear();
    std::string body = "before";
    const Clock::time_point start = Clock::now();
    const HttpResult result = client_.GetToString(Url(L"OrvFGUpdate/slow.bin"), body, c.limit, c.kind);
    const double seconds = SecondsSince(start);
    std::printf("%s: failed after %.2f s with %lld bytes: %ls\n", name.c_str(), seconds,
                static_cast<long long>(result.bytes), result.error.c_str());
    EXPECT_EQ(result.outcome, HttpOutcome::kFailed) << name;
    EXPECT_NE(result.error.find(L"deadline"), std::wstring::npos) << name;
    EXPECT_GE(seconds, c.deadline - 0.5) << name;
    EXPECT_LT(seconds, c.deadline + 2.0) << name;
    EXPECT_LT(result.bytes, 10) << name;
    EXPECT_TRUE(body == "before") << name;
    ExpectBalancedEvents(result);
  }
}

TEST_F(HttpClientTest, ASlowTransferAboveTheFloorRateOutlastsTheAllowance) {
  // 1 KB every 0.1 s: about 2.4 s, longer than the allowance, within the
  // deadline. A capped body without a length outlasts its 2 s as well: the
  // deadline moves on with every kilobyte that arrives.
  struct Case { const char* fault; bool toString; std::int64_t limit; };
  const Case cases[] = {
      {"slow", false, -1},
      {"slow", false, static_cast<std::int64_t>(slow_.size())},
      {"slow", true, kManifestCap},
      {"chunked", true, kManifestCap},
  };
  client_.SetDeadline(kShortDeadline);
  for (const Case& c : cases) {
    const std::string name = std::string(c.fault) + (c.toString ? " into a string" : " into a file") + ", limit " +
                             std::to_string(c.limit);
    ASSERT_TRUE(server_.SetFault(L"/OrvFGUpdate/slow.bin", c.fault, "\"chunk\": 1024, \"delay\": 0.1"));
    std::string body;
    const Clock::time_point start = Clock::now();
    const std::wstring url = Url(L"OrvFGUpdate/slow.bin");
    const HttpResult result = c.toString ? client_.GetToString(url, body, c.limit)
                                         : client_.GetToFile(url, temp_ / L"slow.bin", c.limit);
    const double seconds = SecondsSince(start);
    std::printf("steady, %s: %.2f s\n", name.c_str(), seconds);
    EXPECT_TRUE(result.Ok()) << name << ": " << std::string(result.error.begin(), result.error.end());
    EXPECT_GT(seconds, 2.1) << name;
    EXPECT_TRUE((c.toString ? body : ReadFileBytes(temp_ / L"slow.bin")) == slow_) << name;
  }
}

TEST_F(HttpClientTest, AManifestUnderItsCapArrivesWithOrWithoutALength) {
  client_.SetDeadline(kShortDeadline);
  for (const char* fault : {"", "chunked", "until_close"}) {
    ASSERT_TRUE(server_.ClearFaults());
    if (*fault) {
      ASSERT_TRUE(server_.SetFault(L"/OrvFGUpdate/data.bin", fault));
    }
    std::string body;
    const HttpResult result = client_.GetToString(Url(L"OrvFGUpdate/data.bin"), body, kManifestCap);
    EXPECT_TRUE(result.Ok()) << fault << ": " << std::string(result.error.begin(), result.error.end());
    EXPECT_TRUE(body == data_) << fault;
  }
}

TEST_F(HttpClientTest, AStopRequestEndsASlowTransferPromptly) {
  // 256 bytes every 50 ms: the whole file would take minutes.
  ASSERT_TRUE(server_.SetFault(L"/OrvFGUpdate/data.bin", "slow"));
  Clock::time_point stopAt = Clock::now() + std::chrono::milliseconds(700);
  client_.SetStopCheck([&stopAt] { return Clock::now() >= stopAt; });
  std::string body = "before";
  const Clock::time_point start = Clock::now();
  const HttpResult toString = client_.GetToString(Url(L"OrvFGUpdate/data.bin"), body);
  EXPECT_EQ(toString.outcome, HttpOutcome::kStopped) << std::string(toString.error.begin(), toString.error.end());
  EXPECT_LT(SecondsSince(start), 2.5);
  EXPECT_GT(toString.bytes, 0) << "the transfer had begun";
  EXPECT_LT(toString.bytes, static_cast<std::int64_t>(data_.size()));
  EXPECT_TRUE(body == "before");
  EXPECT_EQ(events_.begins.size(), 1u);
  EXPECT_EQ(events_.ends, 1);

  // Asked before the request, nothing is sent at all.
  ASSERT_TRUE(server_.ClearLog());
  const HttpResult early = client_.GetToFile(Url(L"OrvFGUpdate/small.txt"), temp_ / L"never.bin");
  EXPECT_EQ(early.outcome, HttpOutcome::kStopped);
  EXPECT_FALSE(FileExists(temp_ / L"never.bin"));
  for (const ServerLogEntry& entry : server_.WaitForLog(2, 500)) EXPECT_NE(entry.target, "/OrvFGUpdate/small.txt");
}

TEST_F(HttpClientTest, BodiesLargerThanTheLimitEndEarly) {
  const std::int64_t size = static_cast<std::int64_t>(data_.size());
  struct Case { const char* fault; const char* settings; std::int64_t limit; HttpOutcome outcome; std::int64_t maxBytes; };
  const Case cases[] = {
      // Refused on the announced length, before any byte is read.
      {"oversize", "\"extra\": 1048576", size, HttpOutcome::kTooLarge, 0},
      {"", "", 1000, HttpOutcome::kTooLarge, 0},
      // Nothing announced: refused as soon as one byte more than the limit has come.
      {"chunked", "", 1000, HttpOutcome::kTooLarge, 1001},
      {"until_close", "", size - 1, HttpOutcome::kTooLarge, size},
      {"chunked", "", size, HttpOutcome::kOk, size},
      {"", "", size, HttpOutcome::kOk, size},
      {"", "", 0, HttpOutcome::kTooLarge, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(server_.ClearFaults());
    if (*c.fault) {
      ASSERT_TRUE(server_.SetFault(L"/OrvFGUpdate/data.bin", c.fault, c.settings));
    }
    const std::string name = std::string(c.fault) + " limit " + std::to_string(c.limit);
    std::string body = "before";
    const HttpResult toString = client_.GetToString(Url(L"OrvFGUpdate/data.bin"), body, c.limit);
    EXPECT_EQ(toString.outcome, c.outcome) << name;
    EXPECT_LE(toString.bytes, c.maxBytes) << name;
    EXPECT_TRUE(body == (c.outcome == HttpOutcome::kOk ? data_ : "before")) << name;

    const std::wstring file = temp_ / L"limited.bin";
    const HttpResult toFile = client_.GetToFile(Url(L"OrvFGUpdate/data.bin"), file, c.limit);
    EXPECT_EQ(toFile.outcome, c.outcome) << name;
    EXPECT_LE(toFile.bytes, c.maxBytes) << name;
  }
}

TEST_F(HttpClientTest, UnusableAddressesFailWithoutAnAnswer) {
  const std::wstring closed = L"http://127.0.0.1:" + std::to_wstring(ClosedLoopbackPort()) + L"/OrvFGUpdate/Version.xml";
  const std::wstring urls[] = {L"", L"   ", L"not a url", L"http://", L"ftp://127.0.0.1/x", L"file:///C:/x", closed};
  for (const std::wstring& url : urls) {
    std::string body = "before";
    const HttpResult result = client_.GetToString(url, body);
    EXPECT_EQ(result.outcome, HttpOutcome::kFailed) << std::string(url.begin(), url.end());
    EXPECT_EQ(result.status, 0u);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(body, "before");
  }
  EXPECT_TRUE(events_.begins.empty());
  EXPECT_TRUE(server_.ReadLog().empty());
}

TEST_F(HttpClientTest, AFileThatCannotBeWrittenFailsTheTransfer) {
  const std::wstring file = temp_ / L"no such folder\\out.bin";
  const HttpResult result = client_.GetToFile(Url(L"OrvFGUpdate/small.txt"), file);
  EXPECT_EQ(result.outcome, HttpOutcome::kFailed);
  EXPECT_EQ(result.status, 200u);
  EXPECT_FALSE(result.error.empty());
  EXPECT_FALSE(FileExists(file));
}

}  // namespace
}  // namespace orv::test
