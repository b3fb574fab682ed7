#include "win/tcp_probe.h"

#include <ws2tcpip.h>

#include <string>

namespace orv::win {
namespace {

class AddressList {
 public:
  AddressList(const std::wstring& host, unsigned short port) {
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    const std::wstring service = std::to_wstring(port);
    if (::GetAddrInfoW(host.c_str(), service.c_str(), &hints, &list_) != 0) list_ = nullptr;
  }
  ~AddressList() {
    if (list_ != nullptr) ::FreeAddrInfoW(list_);
  }
  AddressList(const AddressList&) = delete;
  AddressList& operator=(const AddressList&) = delete;
  const ADDRINFOW* First() const { return list_; }

 private:
  ADDRINFOW* list_ = nullptr;
};

class Socket {
 public:
  explicit Socket(SOCKET s) : socket_(s) {}
  ~Socket() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET Get() const { return socket_; }
  SOCKET Release() {
    const SOCKET s = socket_;
    socket_ = INVALID_SOCKET;
    return s;
  }

 private:
  SOCKET socket_;
};

// Connects without blocking past `remainingMs`; true once the connection stands.
bool ConnectWithin(SOCKET s, const ADDRINFOW& address, ULONGLONG remainingMs) {
  u_long nonBlocking = 1;
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return false;
  if (::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval wait{static_cast<long>(remainingMs / 1000), static_cast<long>((remainingMs % 1000) * 1000)};
    if (::select(0, nullptr, &writable, &failed, &wait) <= 0 || FD_ISSET(s, &failed)) return false;
    int error = 0;
    int length = sizeof(error);
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 || error != 0) {
      return false;
    }
  }
  u_long blocking = 0;
  ::ioctlsocket(s, FIONBIO, &blocking);
  return true;
}

}  // namespace

// Winsock starts with the first connection, not with the probe, which the
// program makes before its window shows.
TcpProbe::TcpProbe() = default;

TcpProbe::~TcpProbe() {
  Disconnect();
  if (winsockStarted_) ::WSACleanup();
}

bool TcpProbe::Connect(const std::wstring& host, unsigned short port, unsigned timeoutMs) {
  std::lock_guard lock(mutex_);
  if (socket_ != INVALID_SOCKET || host.empty()) return false;
  if (!winsockStarted_) {
    WSADATA data{};
    winsockStarted_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (!winsockStarted_) return false;
  }
  const AddressList addresses(host, port);
  // The time-out covers the connection attempt, not the name lookup before it.
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (const ADDRINFOW* address = addresses.First(); address != nullptr; address = address->ai_next) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) break;
    Socket candidate(::socket(address->ai_family, address->ai_socktype, address->ai_protocol));
    if (candidate.Get() == INVALID_SOCKET) continue;
    if (ConnectWithin(candidate.Get(), *address, deadline - now)) {
      socket_ = candidate.Release();
      return true;
    }
  }
  return false;
}

void TcpProbe::Disconnect() {
  std::lock_guard lock(mutex_);
  if (socket_ != INVALID_SOCKET) {
    ::closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
}

bool TcpProbe::Connected() const {
  std::lock_guard lock(mutex_);
  return socket_ != INVALID_SOCKET;
}

}  // namespace orv::win
