// loopback_socket.h — a test's own TCP socket on a loopback port the kernel picks: bound, and
// listening unless asked not to. Header-only; no state of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zel_test {

// Binds `fd` to 127.0.0.1 on a free port and, with a backlog of 0 or more, listens on it.
// The port, or 0 when any step fails.
inline int BindLoopback(int fd, int backlog) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (backlog >= 0 && listen(fd, backlog) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return 0;
  }
  return ntohs(a.sin_port);
}

}  // namespace zel_test
