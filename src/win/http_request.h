// One GET on a WinHTTP session, as far as the answer's headers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "win/internet_handle.h"
#include "win/proxy_rules.h"

namespace orv::win {

struct HttpTimeouts {
  int resolveMs;
  int connectMs;
  int sendMs;
  int receiveMs;
};

struct HttpAnswerHead {
  InternetHandle connection;
  InternetHandle request;  // closed before the connection, by declaration order
  unsigned status = 0;
  std::int64_t contentLength = -1;  // -1: none announced (chunked, or ended by closing)
};

// The session a request goes out on, and the proxy that session uses (empty:
// direct), for error texts.
struct HttpRoute {
  HINTERNET session = nullptr;
  std::wstring proxy;
};

// Chooses the route for a request, given its encoded URL and where it goes.
using HttpRouteChooser = std::function<HttpRoute(const std::wstring& url, const ProxyTarget& target)>;

// Encodes the URL (EncodeUrlText), sends a GET on the chosen route without
// following redirections and waits for the answer's headers. An https URL
// goes over TLS with the system's certificate checks in full; a certificate
// they refuse is a failure whose error names their reason. False with
// `error` set when there is no answer or its headers cannot be read; any
// status counts as an answer. `extraHeaders` ("Name: value\r\n" lines, or
// empty) go with the request as they are.
bool SendGet(const HttpRouteChooser& chooseRoute, const std::wstring& url, const HttpTimeouts& timeouts,
             HttpAnswerHead& head, std::wstring& error, const std::wstring& extraHeaders = {});

// The value of one header of an answer (a WINHTTP_QUERY_ index); nullopt when
// the answer has none.
std::optional<std::wstring> QueryHeaderText(HINTERNET request, DWORD info);

}  // namespace orv::win
