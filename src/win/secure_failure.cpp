#include "win/secure_failure.h"

namespace orv::win {
namespace {

struct Reason {
  unsigned long code;
  const wchar_t* text;
};

// WinHTTP's module carries no texts under Wine, so each is named here.
constexpr Reason kErrorReasons[] = {
    {ERROR_WINHTTP_SECURE_FAILURE, L"the server's certificate was refused"},
    {ERROR_WINHTTP_SECURE_INVALID_CA, L"the server's certificate was refused: no trusted authority signed it"},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, L"the server's certificate was refused: it is issued for another name"},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID,
     L"the server's certificate was refused: it has expired or is not valid yet"},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, L"the server's certificate was refused: it is not a valid certificate"},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, L"the server's certificate was refused: it has been revoked"},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED,
     L"the server's certificate was refused: whether it was revoked could not be checked"},
    {ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE, L"the server's certificate was refused: it is not one for a server"},
    // Wine reports every refused certificate so, without a notice.
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR,
     L"the server's certificate was refused or no secure channel could be agreed"},
    {ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, L"the server asks for a client certificate, which the updater has none of"},
};

constexpr Reason kFlagReasons[] = {
    {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, L"no trusted authority signed it"},
    {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, L"it is issued for another name"},
    {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, L"it has expired or is not valid yet"},
    {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, L"it is not a valid certificate"},
    {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, L"it has been revoked"},
    {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, L"whether it was revoked could not be checked"},
    {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, L"it is not one for a server"},
};

}  // namespace

bool IsSecureFailure(unsigned long error) {
  for (const Reason& reason : kErrorReasons) {
    if (reason.code == error) return true;
  }
  return false;
}

std::wstring DescribeSecureFailure(unsigned long error, DWORD failureFlags) {
  std::wstring found;
  for (const Reason& reason : kFlagReasons) {
    if (failureFlags & reason.code) found += (found.empty() ? L"" : L"; ") + std::wstring(reason.text);
  }
  std::wstring text;
  if (!found.empty()) {
    text = L"the server's certificate was refused: " + found;
  } else if (failureFlags & WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR) {
    text = L"the secure channel failed";
  } else {
    text = L"the secure channel failed";
    for (const Reason& reason : kErrorReasons) {
      if (reason.code == error) text = reason.text;
    }
  }
  return text + L" (error " + std::to_wstring(error) + L")";
}

SecureFailureWatch::SecureFailureWatch(HINTERNET request) : request_(request) {
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(this);
  attached_ = ::WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) &&
              ::WinHttpSetStatusCallback(request_, &SecureFailureWatch::Notice, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                                         0) != WINHTTP_INVALID_STATUS_CALLBACK;
}

SecureFailureWatch::~SecureFailureWatch() {
  if (!attached_) return;
  ::WinHttpSetStatusCallback(request_, nullptr, 0, 0);
  DWORD_PTR none = 0;
  ::WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &none, sizeof none);
}

void CALLBACK SecureFailureWatch::Notice(HINTERNET, DWORD_PTR context, DWORD status, void* information,
                                         DWORD length) {
  if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || !context || !information || length < sizeof(DWORD)) return;
  reinterpret_cast<SecureFailureWatch*>(context)->flags_ |= *static_cast<const DWORD*>(information);
}

}  // namespace orv::win
