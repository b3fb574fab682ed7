// A listening TCP socket on a loopback address, for probe tests.
#pragma once

#include <winsock2.h>

#include <vector>

namespace orv::test {

class TcpListener {
 public:
  // Binds `address` ("127.0.0.1" or "::1") on a port the system picks.
  explicit TcpListener(const char* address = "127.0.0.1", int backlog = SOMAXCONN);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  bool Listening() const { return socket_ != INVALID_SOCKET; }
  unsigned short Port() const { return port_; }
  // Fills the accept queue with connections nobody accepts, so that a further
  // connection attempt hangs until its time-out.
  void FillBacklog();

 private:
  SOCKET socket_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  std::vector<SOCKET> fillers_;
};

// A loopback port on which nothing listens.
unsigned short ClosedLoopbackPort();

}  // namespace orv::test
