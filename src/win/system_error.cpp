/*
 * Turns a Windows, Winsock or WinHTTP error code into one line of text. A fixed table of transfer
 * errors is asked first, then the system's own messages, and the number is added at the end. A
 * lookup that finds nothing is not an error here: it gives an empty string, and the result is then
 * the number alone.
 */
#include "win/system_error.h"

#include <windows.h>
#include <winhttp.h>

namespace orv::win {
namespace {

// WinHTTP's module carries its texts on Windows but not under Wine; these are
// the ones a transfer meets.
const wchar_t* WinHttpErrorName(unsigned long code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return L"the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return L"the server name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return L"the connection to the server failed";
    case ERROR_WINHTTP_CONNECTION_ERROR: return L"the connection was reset or ended";
    case ERROR_WINHTTP_INVALID_URL: return L"the URL is invalid";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return L"the URL scheme is not supported";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return L"the server's answer could not be read";
    case ERROR_WINHTTP_SECURE_FAILURE: return L"the secure connection could not be established";
    default: return nullptr;
  }
}

std::wstring SystemText(unsigned long code) {
  wchar_t text[512];
  // Without IGNORE_INSERTS the call would look for arguments to fill placeholders such as %1, and
  // none are passed. On failure, which includes a message too long for the buffer, the length is 0
  // and the result is empty.
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, static_cast<DWORD>(std::size(text)), nullptr);
  std::wstring result(text, length);
  // System messages usually end in a full stop and a line break, which would cut the text off from
  // its number: "Access is denied.\r\n" becomes "Access is denied".
  while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r' || result.back() == L' ' ||
                             result.back() == L'.')) {
    result.pop_back();
  }
  return result;
}

}  // namespace

std::wstring DescribeSystemError(unsigned long code) {
  const wchar_t* name = WinHttpErrorName(code);
  std::wstring text = name ? std::wstring(name) : SystemText(code);
  const std::wstring number = L"error " + std::to_wstring(code);
  return text.empty() ? number : text + L" (" + number + L")";
}

}  // namespace orv::win
