// HTTP GET over one WinHTTP session, for several transfers in a row (the
// manifest, then every file of an update). Worker threads only: one call at a
// time, and every callback runs on the calling thread inside the call.
//
// A transfer succeeds when the answer's status is 2xx and, if the server
// announced a Content-Length, exactly that many body bytes arrived; without a
// Content-Length (chunked, or ended by closing) the body is read to its end.
// Redirections are never followed: a 3xx is a failure like any other non-2xx
// status, and its body is not read.
//
// Requests reach their server as the current user's proxy settings say
// (ProxyResolver): through a proxy or direct, one WinHTTP session for each.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "win/http_request.h"
#include "win/internet_handle.h"
#include "win/proxy_resolver.h"

namespace orv::win {

class HttpBodySink;

// Raised on the calling thread while a body is read. Nothing is raised for a
// transfer that fails before its body (no connection, an error status, a body
// refused by its announced size).
struct HttpEvents {
  std::function<void(std::int64_t announcedLength)> begin;  // 0 when the server announced none
  std::function<void(std::int64_t bytesSoFar)> progress;   // after every block received
  std::function<void()> end;                               // once per begin, on every path
};

enum class HttpOutcome {
  kOk,
  kFailed,    // no connection, an error status, a broken or cut-off body, a file not written,
              // the deadline passed
  kStopped,   // the stop check answered true
  kTooLarge,  // the body announced or delivered more than maxBytes
};

// What a transfer's limit (maxBytes) says about its body, for its deadline.
enum class HttpLimit {
  // The body's size, known beforehand (a signed file): the deadline counts it.
  kSize,
  // Only a cap on a body of unknown size (a manifest): the deadline counts
  // what the server announces, never the cap, so that a server that drips a
  // small body cannot hold the transfer for as long as the cap would take.
  kCap,
};

// Every transfer ends by a deadline that grows with its size: `allowanceMs`
// plus the time its body takes at `floorBytesPerSecond`. The clock starts with
// the call. The size is
// - for HttpLimit::kSize, the limit where one is given, else the announced
//   Content-Length, else `unknownSizeBytes`;
// - for HttpLimit::kCap, the announced Content-Length, else
//   `unannouncedCapBytes` plus the bytes that have arrived: a body without a
//   length runs on while it arrives at the floor rate or faster, and one that
//   trickles (or has not begun) ends soon after the allowance.
struct HttpDeadline {
  int allowanceMs = 30000;
  std::int64_t floorBytesPerSecond = 8 * 1024;
  std::int64_t unknownSizeBytes = 16 * 1024 * 1024;
  std::int64_t unannouncedCapBytes = 16 * 1024;
};

struct HttpResult {
  HttpOutcome outcome = HttpOutcome::kFailed;
  unsigned status = 0;     // the answer's status code; 0 when no answer came
  std::int64_t bytes = 0;  // body bytes received
  std::wstring error;      // why it failed, for developers; empty on success
  // GetRest only. The entity's byte the body began at: the held length when
  // the body continued it, else 0.
  std::int64_t from = 0;
  // GetRest only: why held bytes were not continued, for developers; empty
  // when they were or when nothing was held. GetRange: why the answer was not
  // the range asked for (the body is then not read); empty when it was.
  std::wstring rangeNote;
  // GetRange only: the validator of the answer (ChooseValidator), which the
  // next request for a range of the same entity can be guarded with.
  std::wstring validator;
  bool Ok() const { return outcome == HttpOutcome::kOk; }
};

// One byte range of an entity, for GetRange.
struct HttpByteRange {
  std::int64_t first = 0;
  std::int64_t length = 0;       // at least 1
  std::int64_t entitySize = 0;   // the whole entity's size, known beforehand
  std::wstring validator;        // If-Range with it when usable; empty: no If-Range
};

// The head of an answer to a request for several ranges (GetRanges), for the
// caller to judge before its body is read.
struct HttpRangesAnswer {
  unsigned status = 0;
  std::int64_t contentLength = -1;  // -1: none announced
  std::wstring contentType;
  std::wstring contentRange;
  std::wstring validator;  // ChooseValidator of the answer's ETag and Last-Modified
};

// Empty: the answer is taken; otherwise why not.
using HttpRangesCheck = std::function<std::wstring(const HttpRangesAnswer& answer)>;

// The first bytes of an entity that the caller holds, for GetRest.
struct HttpHeldPart {
  std::int64_t bytes = 0;        // held; 0 asks for the whole entity
  std::int64_t entitySize = -1;  // the whole entity's size, known beforehand
  std::wstring validator;        // the validator of the answer that sent the held bytes
};

class HttpClient {
 public:
  // Reads the current user's proxy settings with the first request.
  HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void SetEvents(HttpEvents events);
  // Polled before each request and between reads of the body (at most 64 KB
  // apart). A request that is waiting for its answer is not interrupted; the
  // receive time-out bounds that wait.
  void SetStopCheck(std::function<bool()> stopRequested);
  // Milliseconds for name resolution, connecting, sending, and each wait for
  // data (the answer's headers included). Each is 30 s by default; a value
  // below 1 keeps the default, so no wait is ever unbounded. No wait lasts
  // past the transfer's deadline.
  void SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs);
  // Values below 1 keep the defaults.
  void SetDeadline(HttpDeadline deadline);

  // `url` is taken as written, with what a URL may not hold percent-encoded
  // (EncodeUrlText); http and https. `maxBytes` >= 0 limits the body; for a
  // string it is only a cap unless `limit` says it is the body's size. `body`
  // receives the whole body on success and is left as it was on any failure.
  HttpResult GetToString(const std::wstring& url, std::string& body, std::int64_t maxBytes = -1,
                         HttpLimit limit = HttpLimit::kCap);
  // Streams the body into `filePath` (never more than about 1 MB of it in
  // memory). The file is created (or emptied) only once a 2xx answer of an
  // acceptable size has arrived, so an error status leaves an existing file
  // alone; a failure after that leaves an incomplete file for the caller to
  // remove or keep. Here and below `maxBytes` is the body's size
  // (HttpLimit::kSize), as a signed release gives it.
  HttpResult GetToFile(const std::wstring& url, const std::wstring& filePath, std::int64_t maxBytes = -1);
  // Hands the body to `sink` (see HttpBodySink for when it is called).
  HttpResult GetInto(const std::wstring& url, HttpBodySink& sink, std::int64_t maxBytes = -1) {
    return Get(url, sink, maxBytes, HttpLimit::kSize, nullptr);
  }
  // Like GetInto, for an entity of which the sink holds the first `held.bytes`:
  // asks for the rest (Range, guarded by If-Range with the held validator) and
  // continues the held bytes (sink.Continue) only when the answer is a 206
  // whose Content-Range is exactly the rest of `held.entitySize` bytes and
  // whose own validator is the held one. A 200 is read whole from its start
  // (sink.Open); a 416 or any other 206 is dropped unread and the whole entity
  // asked for in a second request. `maxBytes` limits the whole entity. Events
  // count the whole entity: begin gets its size, progress the bytes held and
  // received. The sink learns the answer's validator (AnswerValidator) before
  // the body begins: what a later call needs to continue it.
  HttpResult GetRest(const std::wstring& url, HttpBodySink& sink, const HttpHeldPart& held,
                     std::int64_t maxBytes = -1) {
    return Get(url, sink, maxBytes, HttpLimit::kSize, &held);
  }
  // Asks for bytes [first, first + length) of an entity ("Range: bytes=
  // first-last", guarded by If-Range where a validator is given) and hands
  // them to `sink` (Open, Write, Commit) only when the answer is a 206 whose
  // Content-Range is exactly that range of `entitySize` bytes, with a
  // Content-Length of `length` if any and the same validator if one was
  // given. Any other answer fails unread, with rangeNote saying why: a 200
  // (the server ignores ranges, or the entity changed and If-Range sent it
  // whole), a 416, another range. Raises no events: a range is a part of a
  // larger whole whose caller counts its own progress (the sink sees every
  // block). The deadline counts `length`.
  HttpResult GetRange(const std::wstring& url, HttpBodySink& sink, const HttpByteRange& range);
  // Asks with `rangeHeaders` (ByteRangesRequestHeaders: one range or many)
  // and shows the answer's head to `check` before anything else: an answer it
  // refuses fails unread, with rangeNote saying why; one it takes has its
  // body handed to `sink` (Open, Write, Commit), at most `maxBytes` of it, when
  // its status is 2xx. Raises no events, as GetRange. Result's validator is
  // the answer's.
  HttpResult GetRanges(const std::wstring& url, const std::wstring& rangeHeaders, HttpBodySink& sink,
                       std::int64_t maxBytes, const HttpRangesCheck& check);
  // GetToString without the events, for the same reason.
  HttpResult GetToStringQuietly(const std::wstring& url, std::string& body, std::int64_t maxBytes);

 private:
  struct Timeouts {
    int resolveMs = 30000;
    int connectMs = 30000;
    int sendMs = 30000;
    int receiveMs = 30000;
  };
  HttpResult Get(const std::wstring& url, HttpBodySink& sink, std::int64_t maxBytes, HttpLimit limitKind,
                 const HttpHeldPart* held, const HttpByteRange* range = nullptr, bool quiet = false,
                 const std::wstring* rangesHeaders = nullptr, const HttpRangesCheck* rangesCheck = nullptr);
  bool StopRequested() const;
  HttpRoute Route(const std::wstring& url, const ProxyTarget& target);

  InternetHandle session_;  // direct
  std::map<std::wstring, InternetHandle> proxySessions_;  // by proxy
  ProxyResolver proxies_;
  HttpEvents events_;
  std::function<bool()> stopRequested_;
  Timeouts timeouts_;
  HttpDeadline deadline_;
};

}  // namespace orv::win
