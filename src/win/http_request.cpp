#include "win/http_request.h"

#include <algorithm>
#include <optional>

#include "base/text_rules.h"
#include "base/url_encoding.h"
#include "base/whole_number.h"
#include "win/secure_failure.h"
#include "win/system_error.h"

namespace orv::win {
namespace {

struct UrlParts {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring object;  // path and query, never empty
};

std::wstring Part(const wchar_t* text, DWORD length) { return text ? std::wstring(text, length) : std::wstring(); }

std::optional<UrlParts> CrackUrl(const std::wstring& encoded, std::wstring& error) {
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  // A length of -1 beside a null pointer asks WinHttpCrackUrl to point into `encoded` instead of
  // copying. The pieces therefore have no terminator of their own and live only as long as that
  // string, which is why Part copies each by its length.
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  // A length argument of 0 means the text is null-terminated. Empty text never reaches the call,
  // so there is no last error to describe and the invalid-URL code stands in for it.
  if (encoded.empty() || !::WinHttpCrackUrl(encoded.c_str(), 0, 0, &parts)) {
    error = L"not a usable URL: " + DescribeSystemError(encoded.empty() ? ERROR_WINHTTP_INVALID_URL : ::GetLastError());
    return std::nullopt;
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    error = L"only http and https URLs are fetched";
    return std::nullopt;
  }
  UrlParts result;
  result.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  result.host = Part(parts.lpszHostName, parts.dwHostNameLength);
  // When the URL names no port, WinHTTP fills in the scheme's default, 80 or 443.
  result.port = parts.nPort;
  if (result.host.empty()) {
    error = L"the URL names no host";
    return std::nullopt;
  }
  result.object = Part(parts.lpszUrlPath, parts.dwUrlPathLength);
  std::wstring extra = Part(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // A fragment belongs to the reader of a document, not to the request.
  extra.erase(std::min(extra.find(L'#'), extra.size()));
  result.object += extra;
  // A request needs a path even when the URL has none: an empty path with the extra part
  // "?x=1#top" loses the fragment, becomes "?x=1" and goes out as "/?x=1".
  if (result.object.empty() || result.object.front() != L'/') result.object.insert(0, L"/");
  return result;
}

}  // namespace

// Asks twice, first without a buffer to learn the size and then for the text. A failed query gives
// the same nullopt as a missing header.
std::optional<std::wstring> QueryHeaderText(HINTERNET request, DWORD info) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  // Sizes are in bytes, and the first one counts the terminator while the last does not. For
  // "1234" the first call reports 10, the buffer gets 6 characters (12 bytes), the second call
  // sets 8, and the text is cut to 4.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!::WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  text.resize(size / sizeof(wchar_t));
  return text;
}

namespace {

// Read as text: the numeric query of WinHTTP stops at 32 bits. A length past
// the largest whole number the updater reads is refused like a malformed one.
std::optional<std::int64_t> ParseLength(const std::wstring& text) {
  const std::optional<std::uint64_t> value = ReadWholeNumber(Trim(text));
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// Must run before the request is sent. The limits go on the request handle, so the session, which
// other requests may share, keeps its own.
void ApplyTimeouts(HINTERNET request, const HttpTimeouts& t) {
  ::WinHttpSetTimeouts(request, t.resolveMs, t.connectMs, t.sendMs, t.receiveMs);
  // Windows bounds the wait for the headers by an option of its own (90 s by default).
  DWORD headers = static_cast<DWORD>(t.receiveMs);
  ::WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers, sizeof headers);
}

}  // namespace

bool SendGet(const HttpRouteChooser& chooseRoute, const std::wstring& url, const HttpTimeouts& timeouts,
             HttpAnswerHead& head, std::wstring& error, const std::wstring& extraHeaders) {
  const std::wstring encoded = EncodeUrlText(url);
  const std::optional<UrlParts> parts = CrackUrl(encoded, error);
  if (!parts) return false;

  const HttpRoute route = chooseRoute(encoded, ProxyTarget{parts->secure ? L"https" : L"http", parts->host, parts->port});
  const std::wstring through = route.proxy.empty() ? std::wstring() : L" (through the proxy " + route.proxy + L")";
  if (!route.session) {
    error = L"cannot open a WinHTTP session" + through;
    return false;
  }
  head.connection.Reset(::WinHttpConnect(route.session, parts->host.c_str(), parts->port, 0));
  if (!head.connection) {
    error = L"cannot open a connection" + through + L": " + DescribeSystemError(::GetLastError());
    return false;
  }
  // The object is encoded already; WinHTTP must send it exactly as it is.
  const DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                      (parts->secure ? WINHTTP_FLAG_SECURE : 0);
  head.request.Reset(::WinHttpOpenRequest(head.connection.Get(), L"GET", parts->object.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (!head.request) {
    error = L"cannot open a request: " + DescribeSystemError(::GetLastError());
    return false;
  }
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!::WinHttpSetOption(head.request.Get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
    error = L"cannot turn off redirections: " + DescribeSystemError(::GetLastError());
    return false;
  }
  ApplyTimeouts(head.request.Get(), timeouts);

  const wchar_t* headers = extraHeaders.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extraHeaders.c_str();
  const DWORD headersLength = extraHeaders.empty() ? 0 : static_cast<DWORD>(-1L);
  {
    // The system's certificate checks stand as they are: a certificate they
    // refuse fails the request, and the log says what they found.
    const SecureFailureWatch secureFailures(head.request.Get());
    if (!::WinHttpSendRequest(head.request.Get(), headers, headersLength, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(head.request.Get(), nullptr)) {
      const DWORD code = ::GetLastError();
      const std::wstring why = IsSecureFailure(code) ? L"the secure connection to " + parts->host + L" failed: " +
                                                           DescribeSecureFailure(code, secureFailures.Flags())
                                                     : DescribeSystemError(code);
      error = L"no answer" + through + L": " + why;
      return false;
    }
  }

  DWORD status = 0;
  DWORD size = sizeof status;
  if (!::WinHttpQueryHeaders(head.request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    error = L"the answer has no status: " + DescribeSystemError(::GetLastError());
    return false;
  }
  head.status = status;

  // A transfer coding overrides any Content-Length (RFC 9112, 6.3).
  if (QueryHeaderText(head.request.Get(), WINHTTP_QUERY_TRANSFER_ENCODING)) return true;
  if (const std::optional<std::wstring> length = QueryHeaderText(head.request.Get(), WINHTTP_QUERY_CONTENT_LENGTH)) {
    const std::optional<std::int64_t> parsed = ParseLength(*length);
    if (!parsed) {
      error = L"the answer's Content-Length is not a number: " + *length;
      return false;
    }
    head.contentLength = *parsed;
  }
  return true;
}

}  // namespace orv::win
