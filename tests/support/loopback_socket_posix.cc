/*
 * Gives the test servers sockets as plain descriptors, with -1 for failure. ListenLoopback makes
 * the listener and Accept takes connections from it; both Accept and Receive block, so
 * WaitReadable goes before them where the wait must be bounded.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/loopback_socket.h"
#include "support/loopback_address.h"

namespace kxtest {
namespace net {

int ListenLoopback(const std::string& address, uint16_t* port) {
  bool v6 = address.find(':') != std::string::npos;
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage storage{};
  socklen_t length = 0;
  bool loopback = LoopbackAddress(address, v6, &storage, &length);
  // The address check comes first, so no other address is ever bound. The port in storage is 0
  // until getsockname fills in the one the system picked.
  if (!loopback || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    ::close(fd);
    return -1;
  }
  *port = BoundPort(storage, v6);
  return fd;
}

int WaitReadable(int socket, int timeout_ms) {
  pollfd p{socket, POLLIN, 0};
  int ready = ::poll(&p, 1, timeout_ms);
  // Hang-ups and errors also count as ready; the next Receive then tells them.
  return ready < 0 ? -1 : ready > 0 ? 1 : 0;
}

int Accept(int listener) {
  int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

long Receive(int socket, char* buffer, size_t size) {
  return static_cast<long>(::recv(socket, buffer, size, 0));
}

long SendSome(int socket, const char* data, size_t size) {
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would end
    // the process.
    n = ::send(socket, data, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

void ResetOnClose(int socket) {
  // Lingering for zero seconds makes close drop unsent data and send a reset.
  linger l{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

void Close(int socket) { ::close(socket); }

}  // namespace net
}  // namespace kxtest
