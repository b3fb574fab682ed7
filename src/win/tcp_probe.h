// A TCP connection that is only opened and closed: the probe of an update
// server. Its use is serialised, so the start-up check's worker and the UI
// thread can share it. Any thread.
#pragma once

#include <winsock2.h>

#include <mutex>
#include <string>

namespace orv::win {

class TcpProbe {
 public:
  TcpProbe();
  ~TcpProbe();
  TcpProbe(const TcpProbe&) = delete;
  TcpProbe& operator=(const TcpProbe&) = delete;

  // Resolves `host` (not bounded), then connects to one of its IPv4 or IPv6
  // addresses within `timeoutMs` in all. Fails while a connection from an
  // earlier probe is still open. A successful connection stays open.
  bool Connect(const std::wstring& host, unsigned short port, unsigned timeoutMs);
  // Why the last Connect failed, in the system's words with the error number
  // ("No connection could be made ... (error 10061)"); empty after a success.
  std::wstring LastFailure() const;
  // Closes the connection; nothing when none is open.
  void Disconnect();
  bool Connected() const;

 private:
  mutable std::mutex mutex_;
  SOCKET socket_ = INVALID_SOCKET;
  std::wstring failure_;
  bool winsockStarted_ = false;
};

}  // namespace orv::win
