// Why WinHTTP refused a secure connection, for the diagnostic log. A refused
// certificate is never overridden: the request fails, and its error text names
// what the system found wrong with the server's certificate.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <string>

namespace orv::win {

// True for the WinHTTP errors of a secure connection that failed: a server
// certificate refused, or no secure channel agreed.
bool IsSecureFailure(unsigned long error);

// The reason as text, with the error's number: what the certificate checks
// found (`failureFlags`, the WINHTTP_CALLBACK_STATUS_FLAG_ bits of the
// secure-failure notice; 0 when none came), else what the error itself says.
std::wstring DescribeSecureFailure(unsigned long error, DWORD failureFlags);

// Collects the secure-failure notices of one request while it lives. The
// request's calls run on the calling thread, and so do their notices.
class SecureFailureWatch {
 public:
  explicit SecureFailureWatch(HINTERNET request);
  ~SecureFailureWatch();
  SecureFailureWatch(const SecureFailureWatch&) = delete;
  SecureFailureWatch& operator=(const SecureFailureWatch&) = delete;

  DWORD Flags() const { return flags_.load(); }

 private:
  static void CALLBACK Notice(HINTERNET handle, DWORD_PTR context, DWORD status, void* information, DWORD length);

  HINTERNET request_;
  bool attached_ = false;
  std::atomic<DWORD> flags_{0};
};

}  // namespace orv::win
