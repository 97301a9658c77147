// The socket calls of the test servers, the same on both systems: BSD sockets
// on Linux (loopback_socket_posix.cc), Winsock on Windows
// (loopback_socket_win.cc), and what is built on them alike
// (loopback_socket.cc). A socket is an int; -1 stands for none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kxtest {
namespace net {

// A listening TCP socket on `address` (a loopback IPv4 or IPv6 literal) at a
// port the system picks, reported in *port. -1 for any other address or when
// the system refuses.
int ListenLoopback(const std::string& address, uint16_t* port);
// Waits up to timeout_ms for `socket` to become readable (or, for a listening
// socket, for a connection): 1 ready, 0 timed out, -1 failed.
int WaitReadable(int socket, int timeout_ms);
// The next connection of a listening socket, with Nagle's delay switched off;
// -1 when none could be taken.
int Accept(int listener);
// Bytes received (0: the peer closed), or -1.
long Receive(int socket, char* buffer, size_t size);
// Sends some of the `size` bytes (at least one when size > 0): the count
// sent, or -1 when the connection fails. An interrupted call is retried.
long SendSome(int socket, const char* data, size_t size);
// Sends all `size` bytes; false when the connection fails.
bool SendAll(int socket, const char* data, size_t size);
// Makes the close reset the connection instead of ending it in order.
void ResetOnClose(int socket);
void Close(int socket);

}  // namespace net
}  // namespace kxtest
