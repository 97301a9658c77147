// Winsock keeps its socket handles small, so they travel as ints here.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "support/loopback_socket.h"
#include "support/loopback_address.h"

namespace kxtest {
namespace net {
namespace {

// The value passes through int and back unchanged as long as the handle fits in an int.
SOCKET Handle(int socket) { return static_cast<SOCKET>(socket); }

// Winsock calls fail until WSAStartup has run, so ListenLoopback calls this first. Concurrent
// first callers wait inside call_once until it has returned.
void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

}  // namespace

int ListenLoopback(const std::string& address, uint16_t* port) {
  StartWinsock();
  bool v6 = address.find(':') != std::string::npos;
  SOCKET s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return -1;
  sockaddr_storage storage{};
  int length = 0;
  bool loopback = LoopbackAddress(address, v6, &storage, &length);
  // getsockname overwrites storage with the bound address, from which BoundPort reads the port the
  // system chose. *port is written only on success.
  if (!loopback || ::bind(s, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    ::closesocket(s);
    return -1;
  }
  *port = BoundPort(storage, v6);
  return static_cast<int>(s);
}

int WaitReadable(int socket, int timeout_ms) {
  WSAPOLLFD p{Handle(socket), POLLRDNORM, 0};
  int ready = ::WSAPoll(&p, 1, timeout_ms);
  // An error or hang-up on the socket also counts as ready, so the following Receive or Accept
  // reports it.
  return ready < 0 ? -1 : ready > 0 ? 1 : 0;
}

int Accept(int listener) {
  SOCKET s = ::accept(Handle(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return -1;
  // Nagle's algorithm would hold small pieces back until earlier ones are acknowledged, which
  // would blur scripted pauses.
  BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return static_cast<int>(s);
}

long Receive(int socket, char* buffer, size_t size) {
  // recv takes an int, so the length is capped before the cast.
  int chunk = size > 0x10000000 ? 0x10000000 : static_cast<int>(size);
  return ::recv(Handle(socket), buffer, chunk, 0);
}

long SendSome(int socket, const char* data, size_t size) {
  // May send less than asked; the result tells the caller how far to advance.
  int chunk = size > 0x10000000 ? 0x10000000 : static_cast<int>(size);
  return ::send(Handle(socket), data, chunk, 0);
}

void ResetOnClose(int socket) {
  // Linger on with zero seconds makes closesocket drop unsent data and send RST.
  linger l{1, 0};
  ::setsockopt(Handle(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
}

void Close(int socket) { ::closesocket(Handle(socket)); }

}  // namespace net
}  // namespace kxtest
