/*
 * Opens a listening TCP socket on a port the system picks, without ever accepting a connection in
 * this code. It can also crowd its own accept queue with pending connections, which it holds until
 * destruction. Winsock is started once, on first use, and shared by all listeners in the process.
 */
#include "support/tcp_listener.h"

#include <ws2tcpip.h>

namespace orv::test {
namespace {

struct WinsockSession {
  WinsockSession() {
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockSession() { ::WSACleanup(); }
};

// A function-local static is initialized once even with several threads, and its cleanup runs at
// program exit.
void EnsureWinsock() { static WinsockSession session; }

bool FillAddress(const char* address, unsigned short port, sockaddr_storage& storage, int& length) {
  storage = {};
  if (auto* v4 = reinterpret_cast<sockaddr_in*>(&storage); ::inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
    return true;
  }
  if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage); ::inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

}  // namespace

TcpListener::TcpListener(const char* address, int backlog) {
  EnsureWinsock();
  sockaddr_storage storage{};
  int length = 0;
  if (!FillAddress(address, 0, storage, length)) return;
  const SOCKET s = ::socket(storage.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return;
  // Port 0 lets the system choose, so getsockname has to follow bind to learn the real number.
  if (::bind(s, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(s, backlog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    ::closesocket(s);
    return;
  }
  socket_ = s;
  port_ = ntohs(storage.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                             : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

TcpListener::~TcpListener() {
  for (SOCKET filler : fillers_) ::closesocket(filler);
  if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
}

void TcpListener::FillBacklog() {
  sockaddr_storage storage{};
  int length = 0;
  FillAddress("127.0.0.1", port_, storage, length);
  // A few more than any accept queue of backlog 1 holds; those past it stay half-open.
  for (int i = 0; i < 8; ++i) {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Non-blocking mode makes connect return at once; a blocking one would hang here when the
    // queue is full.
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    ::connect(s, reinterpret_cast<sockaddr*>(&storage), length);
    // Kept open so that the connections go on occupying the queue.
    fillers_.push_back(s);
  }
  ::Sleep(200);
}

unsigned short ClosedLoopbackPort() {
  TcpListener listener;
  return listener.Port();  // closed again when the listener goes
}

}  // namespace orv::test
