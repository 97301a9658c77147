// The socket procedures built alike on both systems' calls.
#include "support/loopback_socket.h"

namespace kxtest {
namespace net {

bool SendAll(int socket, const char* data, size_t size) {
  while (size > 0) {
    long n = SendSome(socket, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace net
}  // namespace kxtest
