#include "win/http_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/byte_range.h"
#include "base/text_rules.h"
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
  HttpResult result;
  result.outcome = outcome;
  result.status = status;
  result.bytes = bytes;
  result.error = std::move(error);
  return result;
}

int OrDefault(int ms) { return ms >= 1 ? ms : 30000; }

// The size counted (see HttpDeadline): a known size where the limit is one
// (an announced length above it is refused anyway), else the announced
// length, else for a cap the allowance and what has arrived, else the bound.
std::int64_t DeadlineMs(const HttpDeadline& deadline, HttpLimit kind, std::int64_t maxBytes, std::int64_t announced,
                        std::int64_t received) {
  std::int64_t size = deadline.unknownSizeBytes;
  if (kind == HttpLimit::kSize && maxBytes >= 0) {
    size = maxBytes;
  } else if (announced >= 0) {
    size = announced;
  } else if (kind == HttpLimit::kCap) {
    size = deadline.unannouncedCapBytes + received;
  }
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

// The request headers that ask for the rest of what `held` describes; empty
// when nothing may be continued.
std::wstring RangeHeaders(const HttpHeldPart* held) {
  if (!held || held->bytes <= 0 || held->entitySize <= held->bytes) return std::wstring();
  return RestRequestHeaders(static_cast<std::uint64_t>(held->bytes), held->validator);
}

std::wstring HeaderOrEmpty(const HttpAnswerHead& head, DWORD info) {
  return QueryHeaderText(head.request.Get(), info).value_or(std::wstring());
}

std::wstring AnswerValidator(const HttpAnswerHead& head) {
  return ChooseValidator(HeaderOrEmpty(head, WINHTTP_QUERY_ETAG), HeaderOrEmpty(head, WINHTTP_QUERY_LAST_MODIFIED));
}

// Why a 206 answer to a request for the rest may not continue the held bytes;
// empty when it may. The held bytes are only joined to the rest of the very
// same entity: exactly the range asked for, of the size known beforehand,
// under the validator the held bytes came with.
std::wstring RestRefusal(const HttpAnswerHead& head, const HttpHeldPart& held) {
  const std::wstring value = HeaderOrEmpty(head, WINHTTP_QUERY_CONTENT_RANGE);
  const std::optional<ContentRange> range = ParseContentRange(value);
  const auto size = static_cast<std::uint64_t>(held.entitySize);
  if (!range || !IsRestOf(*range, static_cast<std::uint64_t>(held.bytes), size)) {
    return L"the server answered 206 with Content-Range \"" + value + L"\", not bytes " +
           std::to_wstring(held.bytes) + L"-" + std::to_wstring(size - 1) + L"/" + std::to_wstring(size);
  }
  if (head.contentLength >= 0 && head.contentLength != held.entitySize - held.bytes) {
    return L"the server answered 206 with a Content-Length of " + std::to_wstring(head.contentLength) +
           L" for the rest from byte " + std::to_wstring(held.bytes);
  }
  const std::wstring answered = Trim(HeaderOrEmpty(
      head, IsEntityTag(held.validator) ? WINHTTP_QUERY_ETAG : WINHTTP_QUERY_LAST_MODIFIED));
  if (answered != held.validator) {
    return L"the server answered 206 for another version of the file (validator \"" + answered +
           L"\", held \"" + held.validator + L"\")";
  }
  return std::wstring();
}

// Why an answer to a request for `range` may not be taken as its bytes;
// empty when it may: only a 206 of exactly that range of the same entity.
std::wstring ByteRangeRefusal(const HttpAnswerHead& head, const HttpByteRange& range) {
  const auto first = static_cast<std::uint64_t>(range.first);
  const auto last = static_cast<std::uint64_t>(range.first + range.length - 1);
  const auto size = static_cast<std::uint64_t>(range.entitySize);
  const std::wstring asked = L"bytes " + std::to_wstring(first) + L"-" + std::to_wstring(last) + L"/" +
                             std::to_wstring(size);
  if (head.status == 200) {
    if (IsUsableValidator(range.validator)) {
      return L"the server sent the whole file for " + asked + L" (status 200): the file changed, or it ignores ranges";
    }
    return L"the server ignores ranges (status 200 for " + asked + L")";
  }
  if (head.status != 206) {
    return L"the server answered status " + std::to_wstring(head.status) + L" for " + asked;
  }
  const std::wstring value = HeaderOrEmpty(head, WINHTTP_QUERY_CONTENT_RANGE);
  const std::optional<ContentRange> answered = ParseContentRange(value);
  if (!answered || !IsExactRange(*answered, first, last, size)) {
    return L"the server answered 206 with Content-Range \"" + value + L"\", not " + asked;
  }
  if (head.contentLength >= 0 && head.contentLength != range.length) {
    return L"the server answered 206 with a Content-Length of " + std::to_wstring(head.contentLength) + L" for " +
           asked;
  }
  if (IsUsableValidator(range.validator)) {
    const std::wstring validator = AnswerValidator(head);
    if (validator != range.validator) {
      return L"the server answered 206 for another version of the file (validator \"" + validator +
             L"\", earlier \"" + range.validator + L"\")";
    }
  }
  return std::wstring();
}

// Asks for HTTP/2 where the system's WinHTTP has it (Windows 10 1607 on); a
// system without it refuses the option and the session speaks HTTP/1.1 as before.
void OfferHttp2(HINTERNET session) {
  DWORD protocols = WINHTTP_PROTOCOL_FLAG_HTTP2;
  ::WinHttpSetOption(session, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &protocols, sizeof protocols);
}

}  // namespace

HttpClient::HttpClient()
    : session_(::WinHttpOpen(kAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)) {
  if (!session_) return;
  OfferHttp2(session_.Get());
  SetTimeouts(timeouts_.resolveMs, timeouts_.connectMs, timeouts_.sendMs, timeouts_.receiveMs);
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
  if (deadline.unannouncedCapBytes < 1) deadline.unannouncedCapBytes = defaults.unannouncedCapBytes;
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
    OfferHttp2(session.Get());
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

HttpResult HttpClient::GetToString(const std::wstring& url, std::string& body, std::int64_t maxBytes,
                                   HttpLimit limit) {
  StringBodySink sink(body);
  return Get(url, sink, maxBytes, limit, nullptr);
}

HttpResult HttpClient::GetToFile(const std::wstring& url, const std::wstring& filePath, std::int64_t maxBytes) {
  FileBodySink sink(filePath);
  return Get(url, sink, maxBytes, HttpLimit::kSize, nullptr);
}

HttpResult HttpClient::GetRange(const std::wstring& url, HttpBodySink& sink, const HttpByteRange& range) {
  if (range.first < 0 || range.length < 1 || range.first + range.length > range.entitySize) {
    return Failure(HttpOutcome::kFailed, 0, 0, L"a range outside its entity was asked for");
  }
  return Get(url, sink, range.length, HttpLimit::kSize, nullptr, &range, true);
}

HttpResult HttpClient::GetRanges(const std::wstring& url, const std::wstring& rangeHeaders, HttpBodySink& sink,
                                 std::int64_t maxBytes, const HttpRangesCheck& check) {
  if (rangeHeaders.empty() || !check) return Failure(HttpOutcome::kFailed, 0, 0, L"no ranges were asked for");
  return Get(url, sink, maxBytes, HttpLimit::kSize, nullptr, nullptr, true, &rangeHeaders, &check);
}

HttpResult HttpClient::GetToStringQuietly(const std::wstring& url, std::string& body, std::int64_t maxBytes) {
  StringBodySink sink(body);
  return Get(url, sink, maxBytes, HttpLimit::kSize, nullptr, nullptr, true);
}

HttpResult HttpClient::Get(const std::wstring& url, HttpBodySink& sink, std::int64_t maxBytes, HttpLimit limitKind,
                           const HttpHeldPart* held, const HttpByteRange* range, bool quiet,
                           const std::wstring* rangesHeaders, const HttpRangesCheck* rangesCheck) try {
  const Clock::time_point started = Clock::now();
  if (!session_) return Failure(HttpOutcome::kFailed, 0, 0, L"WinHTTP could not be opened");
  if (StopRequested()) return Failure(HttpOutcome::kStopped, 0, 0, L"stopped before the request");

  // Until the answer announces a length, the deadline counts the size, the
  // allowance of a cap, or the bound.
  Clock::time_point deadline = started + Milliseconds(DeadlineMs(deadline_, limitKind, maxBytes, -1, 0));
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
  const auto send = [&](const std::wstring& headers) { return SendGet(route, url, timeouts, head, error, headers); };
  const std::wstring rangeHeaders =
      rangesHeaders ? *rangesHeaders
      : range       ? ByteRangeRequestHeaders(static_cast<std::uint64_t>(range->first),
                                      static_cast<std::uint64_t>(range->first + range->length - 1), range->validator)
            : RangeHeaders(held);
  std::wstring rangeNote = held && held->bytes > 0 && rangeHeaders.empty()
                               ? L"the held bytes cannot be continued: no usable validator or size"
                               : std::wstring();
  bool continuing = false;
  bool sent = send(rangeHeaders);
  if (sent && rangesCheck) {
    const HttpRangesAnswer answer{head.status, head.contentLength, HeaderOrEmpty(head, WINHTTP_QUERY_CONTENT_TYPE),
                                  HeaderOrEmpty(head, WINHTTP_QUERY_CONTENT_RANGE), AnswerValidator(head)};
    if (std::wstring refusal = (*rangesCheck)(answer); !refusal.empty()) {
      HttpResult refused = Failure(HttpOutcome::kFailed, head.status, 0, refusal);
      refused.rangeNote = std::move(refusal);
      refused.validator = answer.validator;
      return refused;
    }
  } else if (sent && range) {
    if (std::wstring refusal = ByteRangeRefusal(head, *range); !refusal.empty()) {
      HttpResult refused = Failure(HttpOutcome::kFailed, head.status, 0, refusal);
      refused.rangeNote = std::move(refusal);
      return refused;
    }
  } else if (sent && !rangeHeaders.empty()) {
    if (head.status == 206) rangeNote = RestRefusal(head, *held);
    continuing = head.status == 206 && rangeNote.empty();
    if (head.status == 416) rangeNote = L"the server refused the range (status 416)";
    if (head.status >= 200 && head.status <= 299 && head.status != 206) {
      rangeNote = L"the server sent the whole file (status " + std::to_wstring(head.status) + L")";
    }
    // A range refused or answered wrongly: the whole entity, in a request of its own.
    if (!continuing && (head.status == 206 || head.status == 416)) {
      head.request.Reset();
      head.connection.Reset();
      head.contentLength = -1;
      sent = send(std::wstring());
    }
  }
  if (!sent) {
    if (Clock::now() >= deadline - Milliseconds(50)) return passed(0, 0);
    return Failure(HttpOutcome::kFailed, 0, 0, error);
  }
  const unsigned status = head.status;
  if (status < 200 || status > 299) {
    return Failure(HttpOutcome::kFailed, status, 0, L"the server answered with status " + std::to_wstring(status));
  }
  const std::int64_t announced = head.contentLength;
  const std::int64_t from = continuing ? held->bytes : 0;
  // The limit is the whole entity's; a continued body may bring only the rest.
  const std::int64_t limit = maxBytes >= 0 ? maxBytes - from : -1;
  if (limit >= 0 && announced > limit) {
    return Failure(HttpOutcome::kTooLarge, status, 0,
                   L"the server announced " + std::to_wstring(announced) + L" bytes, more than the limit");
  }
  if (held) sink.AnswerValidator(AnswerValidator(head));
  const bool opened = continuing ? sink.Continue(from, announced, error) : sink.Open(announced, error);
  if (!opened) return Failure(HttpOutcome::kFailed, status, 0, error);
  deadline = started + Milliseconds(DeadlineMs(deadline_, limitKind, maxBytes, announced, 0));
  // A capped body of no announced length earns its time as it arrives.
  const bool growing = limitKind == HttpLimit::kCap && announced < 0;
  // From here on every result says where the body began.
  const std::wstring answerValidator = range || rangesCheck ? AnswerValidator(head) : std::wstring();
  const auto result = [&](HttpOutcome outcome, std::int64_t received, std::wstring text) {
    HttpResult r = Failure(outcome, status, received, std::move(text));
    r.from = from;
    r.rangeNote = rangeNote;
    r.validator = answerValidator;
    return r;
  };
  const auto timedOut = [&](std::int64_t received) {
    HttpResult r = passed(status, received);
    return result(r.outcome, received, std::move(r.error));
  };

  static const HttpEvents kNoEvents;
  const TransferEvents events(quiet ? kNoEvents : events_, continuing ? held->entitySize : announced > 0 ? announced : 0);
  std::vector<char> block(kBlockSize);
  std::int64_t received = 0;
  int receiveMs = timeouts.receiveMs;  // the request's wait for data, as last set
  for (;;) {
    if (StopRequested()) return result(HttpOutcome::kStopped, received, L"stopped during the transfer");
    if (Clock::now() >= deadline) return timedOut(received);
    // Near the deadline, the wait for data ends with it; a deadline that has
    // moved on (a growing one) gives the whole wait back.
    const int left = MillisecondsLeft(deadline);
    const bool capped = left < timeouts_.receiveMs;
    if (const int wait = capped ? left : timeouts_.receiveMs; wait != receiveMs) {
      ::WinHttpSetTimeouts(head.request.Get(), timeouts_.resolveMs, timeouts_.connectMs, timeouts_.sendMs, wait);
      receiveMs = wait;
    }
    // A wait that the deadline cut short is the deadline's failure, not the connection's.
    const auto broke = [&](DWORD code) {
      if (capped && Clock::now() >= deadline - Milliseconds(50)) return timedOut(received);
      return result(HttpOutcome::kFailed, received, L"the transfer broke off: " + DescribeSystemError(code));
    };
    // Wine's WinHttpReadData waits until the whole buffer is full; asking for
    // what is there keeps a slow server from holding off the stop check.
    DWORD available = 0;
    if (!::WinHttpQueryDataAvailable(head.request.Get(), &available)) return broke(::GetLastError());
    if (available == 0) break;
    DWORD wanted = std::min(available, static_cast<DWORD>(block.size()));
    // Asking for one byte past the limit is enough to know it was passed.
    if (limit >= 0 && limit - received + 1 < static_cast<std::int64_t>(wanted)) {
      wanted = static_cast<DWORD>(limit - received + 1);
    }
    DWORD got = 0;
    // Wine's chunked reading may wait here too, for the rest of a chunk.
    if (!::WinHttpReadData(head.request.Get(), block.data(), wanted, &got)) return broke(::GetLastError());
    if (got == 0) break;
    received += got;
    if (limit >= 0 && received > limit) {
      return result(HttpOutcome::kTooLarge, received, L"the body is larger than the limit");
    }
    if (!sink.Write(block.data(), got, error)) return result(HttpOutcome::kFailed, received, error);
    events.Progress(from + received);
    if (growing) deadline = started + Milliseconds(DeadlineMs(deadline_, limitKind, maxBytes, announced, received));
  }
  // WinHTTP ends a body cut off by the server like a complete one.
  const std::int64_t expected = announced >= 0 ? announced
                                : continuing  ? held->entitySize - from
                                : range       ? range->length
                                              : -1;
  if (expected >= 0 && received != expected) {
    return result(HttpOutcome::kFailed, received,
                  L"the connection ended after " + std::to_wstring(received) + L" of " + std::to_wstring(expected) +
                      L" bytes");
  }
  if (!sink.Commit(error)) return result(HttpOutcome::kFailed, received, error);
  return result(HttpOutcome::kOk, received, {});
} catch (...) {
  return Failure(HttpOutcome::kFailed, 0, 0, L"the transfer failed unexpectedly");
}

}  // namespace orv::win
