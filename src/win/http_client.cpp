#include "win/http_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "win/http_body_sink.h"
#include "win/http_request.h"
#include "win/system_error.h"

namespace orv::win {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

constexpr wchar_t kAgent[] = L"Orv_Update/1.0";
// Small enough that a stop request is seen promptly, large enough for full speed.
constexpr std::size_t kBlockSize = 64 * 1024;
// Sessions kept for proxies; a client talks to one or two servers.
constexpr std::size_t kMaxProxySessions = 8;
// Beyond this no deadline makes a difference (and none can overflow).
constexpr std::int64_t kLongestDeadlineMs = 30LL * 24 * 3600 * 1000;

// The caller's handlers may not break a transfer: whatever they throw is dropped.
template <typename Function, typename... Args>
void Raise(const Function& handler, Args... args) {
  if (!handler) return;
  try {
    handler(args...);
  } catch (...) {
  }
}

class TransferEvents {
 public:
  TransferEvents(const HttpEvents& events, std::int64_t announced) : events_(events) {
    Raise(events_.begin, announced);
  }
  ~TransferEvents() { Raise(events_.end); }
  TransferEvents(const TransferEvents&) = delete;
  TransferEvents& operator=(const TransferEvents&) = delete;
  void Progress(std::int64_t bytes) const { Raise(events_.progress, bytes); }

 private:
  const HttpEvents& events_;
};

HttpResult Failure(HttpOutcome outcome, unsigned status, std::int64_t bytes, std::wstring error) {
  return HttpResult{outcome, status, bytes, std::move(error)};
}

int OrDefault(int ms) { return ms >= 1 ? ms : 30000; }

// The size counted is the caller's limit where given (an announced length
// above it is refused anyway), else the announced length, else the bound.
std::int64_t DeadlineMs(const HttpDeadline& deadline, std::int64_t maxBytes, std::int64_t announced) {
  const std::int64_t size = maxBytes >= 0 ? maxBytes : announced >= 0 ? announced : deadline.unknownSizeBytes;
  const std::int64_t rate = deadline.floorBytesPerSecond;
  if (size / rate >= kLongestDeadlineMs / 1000) return kLongestDeadlineMs;
  return std::min(kLongestDeadlineMs, deadline.allowanceMs + size / rate * 1000 + size % rate * 1000 / rate);
}

std::wstring Seconds(Clock::duration elapsed) {
  wchar_t text[32];
  std::swprintf(text, sizeof text / sizeof *text, L"%.1f s", std::chrono::duration<double>(elapsed).count());
  return text;
}

// Whole milliseconds left, at least 1 (0 would mean no limit to WinHTTP).
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<Milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 1, 0x7FFFFFFF));
}

}  // namespace

HttpClient::HttpClient()
    : session_(::WinHttpOpen(kAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)) {
  if (session_) SetTimeouts(timeouts_.resolveMs, timeouts_.connectMs, timeouts_.sendMs, timeouts_.receiveMs);
}

void HttpClient::SetEvents(HttpEvents events) { events_ = std::move(events); }

void HttpClient::SetStopCheck(std::function<bool()> stopRequested) { stopRequested_ = std::move(stopRequested); }

void HttpClient::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  timeouts_ = Timeouts{OrDefault(resolveMs), OrDefault(connectMs), OrDefault(sendMs), OrDefault(receiveMs)};
  // Requests get their own time-outs; a session's bound the fetch of a proxy configuration script.
  if (session_) {
    ::WinHttpSetTimeouts(session_.Get(), timeouts_.resolveMs, timeouts_.connectMs, timeouts_.sendMs,
                         timeouts_.receiveMs);
  }
}

void HttpClient::SetDeadline(HttpDeadline deadline) {
  const HttpDeadline defaults;
  if (deadline.allowanceMs < 1) deadline.allowanceMs = defaults.allowanceMs;
  if (deadline.floorBytesPerSecond < 1) deadline.floorBytesPerSecond = defaults.floorBytesPerSecond;
  if (deadline.unknownSizeBytes < 1) deadline.unknownSizeBytes = defaults.unknownSizeBytes;
  deadline_ = deadline;
}

HttpRoute HttpClient::Route(const std::wstring& url, const ProxyTarget& target) {
  const std::wstring proxy = proxies_.ProxyFor(session_.Get(), url, target);
  if (proxy.empty()) return HttpRoute{session_.Get(), {}};
  auto found = proxySessions_.find(proxy);
  if (found == proxySessions_.end()) {
    InternetHandle session(
        ::WinHttpOpen(kAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return HttpRoute{nullptr, proxy};
    if (proxySessions_.size() >= kMaxProxySessions) proxySessions_.clear();
    found = proxySessions_.emplace(proxy, std::move(session)).first;
  }
  return HttpRoute{found->second.Get(), proxy};
}

bool HttpClient::StopRequested() const {
  if (!stopRequested_) return false;
  try {
    return stopRequested_();
  } catch (...) {
    return false;
  }
}

HttpResult HttpClient::GetToString(const std::wstring& url, std::string& body, std::int64_t maxBytes) {
  StringBodySink sink(body);
  return Get(url, sink, maxBytes);
}

HttpResult HttpClient::GetToFile(const std::wstring& url, const std::wstring& filePath, std::int64_t maxBytes) {
  FileBodySink sink(filePath);
  return Get(url, sink, maxBytes);
}

HttpResult HttpClient::Get(const std::wstring& url, HttpBodySink& sink, std::int64_t maxBytes) try {
  const Clock::time_point started = Clock::now();
  if (!session_) return Failure(HttpOutcome::kFailed, 0, 0, L"WinHTTP could not be opened");
  if (StopRequested()) return Failure(HttpOutcome::kStopped, 0, 0, L"stopped before the request");

  // Until the answer announces a length, the deadline counts the limit or the bound.
  Clock::time_point deadline = started + Milliseconds(DeadlineMs(deadline_, maxBytes, -1));
  const auto passed = [&](unsigned status, std::int64_t received) {
    return Failure(HttpOutcome::kFailed, status, received,
                   L"the transfer passed its deadline of " + Seconds(deadline - started) + L" with " +
                       std::to_wstring(received) + L" bytes received in " + Seconds(Clock::now() - started));
  };
  const auto cap = [&](int ms) { return std::min(ms, MillisecondsLeft(deadline)); };

  HttpAnswerHead head;
  std::wstring error;
  const HttpTimeouts timeouts{cap(timeouts_.resolveMs), cap(timeouts_.connectMs), cap(timeouts_.sendMs),
                              cap(timeouts_.receiveMs)};
  const auto route = [this](const std::wstring& encoded, const ProxyTarget& target) { return Route(encoded, target); };
  if (!SendGet(route, url, timeouts, head, error)) {
    if (Clock::now() >= deadline - Milliseconds(50)) return passed(0, 0);
    return Failure(HttpOutcome::kFailed, 0, 0, error);
  }
  const unsigned status = head.status;
  if (status < 200 || status > 299) {
    return Failure(HttpOutcome::kFailed, status, 0, L"the server answered with status " + std::to_wstring(status));
  }
  const std::int64_t announced = head.contentLength;
  if (maxBytes >= 0 && announced > maxBytes) {
    return Failure(HttpOutcome::kTooLarge, status, 0,
                   L"the server announced " + std::to_wstring(announced) + L" bytes, more than the limit");
  }
  if (!sink.Open(announced, error)) return Failure(HttpOutcome::kFailed, status, 0, error);
  deadline = started + Milliseconds(DeadlineMs(deadline_, maxBytes, announced));

  const TransferEvents events(events_, announced > 0 ? announced : 0);
  std::vector<char> block(kBlockSize);
  std::int64_t received = 0;
  for (;;) {
    if (StopRequested()) return Failure(HttpOutcome::kStopped, status, received, L"stopped during the transfer");
    if (Clock::now() >= deadline) return passed(status, received);
    // Near the deadline, the wait for data ends with it.
    const int left = MillisecondsLeft(deadline);
    const bool capped = left < timeouts_.receiveMs;
    if (capped) {
      ::WinHttpSetTimeouts(head.request.Get(), timeouts_.resolveMs, timeouts_.connectMs, timeouts_.sendMs, left);
    }
    // Wine's WinHttpReadData waits until the whole buffer is full; asking for
    // what is there keeps a slow server from holding off the stop check.
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(head.request.Get(), &available)) {
      const DWORD code = ::GetLastError();
      if (capped && Clock::now() >= deadline - Milliseconds(50)) return passed(status, received);
      return Failure(HttpOutcome::kFailed, status, received, L"the transfer broke off: " + DescribeSystemError(code));
    }
    if (available == 0) break;
    DWORD wanted = std::min(available, static_cast<DWORD>(block.size()));
    // Asking for one byte past the limit is enough to know it was passed.
    if (maxBytes >= 0 && maxBytes - received + 1 < static_cast<std::int64_t>(wanted)) {
      wanted = static_cast<DWORD>(maxBytes - received + 1);
    }
    DWORD got = 0;
    if (!::WinHttpReadData(head.request.Get(), block.data(), wanted, &got)) {
      return Failure(HttpOutcome::kFailed, status, received,
                     L"the transfer broke off: " + DescribeSystemError(::GetLastError()));
    }
    if (got == 0) break;
    received += got;
    if (maxBytes >= 0 && received > maxBytes) {
      return Failure(HttpOutcome::kTooLarge, status, received, L"the body is larger than the limit");
    }
    if (!sink.Write(block.data(), got, error)) return Failure(HttpOutcome::kFailed, status, received, error);
    events.Progress(received);
  }
  // WinHTTP ends a body cut off by the server like a complete one.
  if (announced >= 0 && received != announced) {
    return Failure(HttpOutcome::kFailed, status, received,
                   L"the connection ended after " + std::to_wstring(received) + L" of " +
                       std::to_wstring(announced) + L" bytes");
  }
  if (!sink.Commit(error)) return Failure(HttpOutcome::kFailed, status, received, error);
  return HttpResult{HttpOutcome::kOk, status, received, {}};
} catch (...) {
  return Failure(HttpOutcome::kFailed, 0, 0, L"the transfer failed unexpectedly");
}

}  // namespace orv::win
