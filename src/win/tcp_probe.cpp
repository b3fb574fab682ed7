/*
 * Opens a TCP connection to a named host and holds it until told to close it. Connect starts
 * Winsock if needed, resolves the name and tries the addresses in turn against one deadline; the
 * first socket that connects passes from its scoped owner to the probe. One mutex guards the
 * socket, the failure text and the Winsock flag. It stays locked through the lookup and all
 * attempts, so the other calls, Disconnect included, wait for a running Connect.
 */
#include "win/tcp_probe.h"

#include <ws2tcpip.h>

#include <string>

#include "win/system_error.h"

namespace orv::win {
namespace {

// Owns the list that GetAddrInfoW allocates. Winsock must be running before one is made, and the
// entries may be used only while this object lives.
class AddressList {
 public:
  AddressList(const std::wstring& host, unsigned short port) {
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    const std::wstring service = std::to_wstring(port);
    error_ = ::GetAddrInfoW(host.c_str(), service.c_str(), &hints, &list_);
    if (error_ != 0) list_ = nullptr;
  }
  ~AddressList() {
    if (list_ != nullptr) ::FreeAddrInfoW(list_);
  }
  AddressList(const AddressList&) = delete;
  AddressList& operator=(const AddressList&) = delete;
  const ADDRINFOW* First() const { return list_; }
  // The lookup's error; 0 when it succeeded.
  int Error() const { return error_; }

 private:
  ADDRINFOW* list_ = nullptr;
  int error_ = 0;
};

// Closes its socket on every way out of an attempt, unless Release has handed it over.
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

// Connects without blocking past `remainingMs`; 0 once the connection stands,
// otherwise the Winsock error (WSAETIMEDOUT when the time ran out).
int ConnectWithin(SOCKET s, const ADDRINFOW& address, ULONGLONG remainingMs) {
  u_long nonBlocking = 1;
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return ::WSAGetLastError();
  if (::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
    const int refused = ::WSAGetLastError();
    // WSAEWOULDBLOCK is the normal answer of a non-blocking connect and means the attempt is under
    // way. Another code is final.
    if (refused != WSAEWOULDBLOCK) return refused;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    // Split into seconds and microseconds: 2500 ms gives 2 and 500000.
    timeval wait{static_cast<long>(remainingMs / 1000), static_cast<long>((remainingMs % 1000) * 1000)};
    // Winsock ignores the first argument. Success shows in the writable set and failure in the
    // failed set, so with the first alone a refusal would look like a time-out.
    const int ready = ::select(0, nullptr, &writable, &failed, &wait);
    if (ready == 0) return WSAETIMEDOUT;
    if (ready < 0) return ::WSAGetLastError();
    int error = 0;
    int length = sizeof(error);
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
      return ::WSAGetLastError();
    }
    // A refused attempt lands in the failed set with its reason in SO_ERROR.
    if (error != 0) return error;
    if (FD_ISSET(s, &failed)) return WSAECONNREFUSED;
  }
  u_long blocking = 0;
  ::ioctlsocket(s, FIONBIO, &blocking);
  return 0;
}

}  // namespace

// Winsock starts with the first connection, not with the probe, which the
// program makes before its window shows.
TcpProbe::TcpProbe() = default;

TcpProbe::~TcpProbe() {
  // Disconnect takes the lock itself, so it must not be held here. The socket is closed while
  // Winsock still runs.
  Disconnect();
  if (winsockStarted_) ::WSACleanup();
}

bool TcpProbe::Connect(const std::wstring& host, unsigned short port, unsigned timeoutMs) {
  std::lock_guard lock(mutex_);
  failure_.clear();
  if (socket_ != INVALID_SOCKET) {
    failure_ = L"an earlier probe's connection is still open";
    return false;
  }
  if (host.empty()) {
    failure_ = L"there is no host name";
    return false;
  }
  if (!winsockStarted_) {
    WSADATA data{};
    const int started = ::WSAStartup(MAKEWORD(2, 2), &data);
    // WSAStartup returns its error directly, as WSAGetLastError cannot be relied on before a
    // successful start. The flag is set only on success: a failed start is tried again by the next
    // Connect, and the destructor's WSACleanup matches one start.
    winsockStarted_ = started == 0;
    if (!winsockStarted_) {
      failure_ = L"Winsock did not start: " + DescribeSystemError(static_cast<unsigned long>(started));
      return false;
    }
  }
  const AddressList addresses(host, port);
  if (addresses.Error() != 0) {
    failure_ = L"the name was not resolved: " + DescribeSystemError(static_cast<unsigned long>(addresses.Error()));
    return false;
  }
  // The time-out covers the connection attempt, not the name lookup before it.
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  // The reason of the last address tried is the one reported.
  int error = WSAETIMEDOUT;
  for (const ADDRINFOW* address = addresses.First(); address != nullptr; address = address->ai_next) {
    const ULONGLONG now = ::GetTickCount64();
    // Addresses share the time: of 3000 ms, a first address refused after 1000 leaves about 2000
    // for the second, while one that never answers uses up all of it. With a timeoutMs of 0 the
    // loop ends here before any attempt.
    if (now >= deadline) {
      error = WSAETIMEDOUT;
      break;
    }
    Socket candidate(::socket(address->ai_family, address->ai_socktype, address->ai_protocol));
    if (candidate.Get() == INVALID_SOCKET) {
      error = ::WSAGetLastError();
      continue;
    }
    error = ConnectWithin(candidate.Get(), *address, deadline - now);
    if (error == 0) {
      // Released so that the candidate's destructor does not close the connection just made.
      socket_ = candidate.Release();
      return true;
    }
  }
  failure_ = error == WSAETIMEDOUT
                 ? L"no connection within " + std::to_wstring(timeoutMs) + L" ms: " + DescribeSystemError(WSAETIMEDOUT)
                 : DescribeSystemError(static_cast<unsigned long>(error));
  return false;
}

void TcpProbe::Disconnect() {
  std::lock_guard lock(mutex_);
  if (socket_ != INVALID_SOCKET) {
    ::closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
}

std::wstring TcpProbe::LastFailure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

bool TcpProbe::Connected() const {
  std::lock_guard lock(mutex_);
  return socket_ != INVALID_SOCKET;
}

}  // namespace orv::win
