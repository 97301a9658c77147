// The address part of ListenLoopback, shared by the POSIX and the Winsock
// sockets (include it after the system's socket headers): fills `storage`
// with the IPv4 or IPv6 address given as text and tells whether it is a
// loopback address (127.0.0.0/8 or ::1), the only ones the tests listen on.
#pragma once

#include <string>

namespace kxtest {
namespace net {

template <typename Length>
bool LoopbackAddress(const std::string& address, bool v6, sockaddr_storage* storage,
                     Length* length) {
  *storage = sockaddr_storage{};
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(storage);
    a->sin6_family = AF_INET6;
    *length = sizeof *a;
    return ::inet_pton(AF_INET6, address.c_str(), &a->sin6_addr) == 1 &&
           IN6_IS_ADDR_LOOPBACK(&a->sin6_addr);
  }
  auto* a = reinterpret_cast<sockaddr_in*>(storage);
  a->sin_family = AF_INET;
  *length = sizeof *a;
  return ::inet_pton(AF_INET, address.c_str(), &a->sin_addr) == 1 &&
         (ntohl(a->sin_addr.s_addr) >> 24) == 127;
}

// The port the system gave the bound socket.
inline uint16_t BoundPort(const sockaddr_storage& storage, bool v6) {
  return ntohs(v6 ? reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port
                  : reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
}

}  // namespace net
}  // namespace kxtest
