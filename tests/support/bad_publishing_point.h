// bad_publishing_point.h — a publishing point of the test's own on 127.0.0.1 (an ephemeral
// port) that takes a push sink's set-up (204) and then misbehaves with the stream: it stops
// reading it after the request's head (with a small receive window, so the sender's sends back
// up), reads it all but never answers its end, or hangs up as soon as the head is in.
// Connections it does not close it holds until it is destroyed.
//
// Threads: one serving thread, started by the constructor and joined by the destructor; the
// test's thread reads only the atomics.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"

namespace zel_test {

class BadPoint {
 public:
  enum class Stream { kStopsReading, kNeverAnswers, kHangsUp };

  explicit BadPoint(Stream behaviour) : behaviour_(behaviour) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int window = 4096;  // inherited by the accepted connections
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    port_ = BindLoopback(fd_, 4);
    if (port_ != 0) thread_ = std::thread([this] { Serve(); });
  }
  ~BadPoint() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  bool ok() const { return port_ != 0; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/point"; }
  // The stream's request has come in (and, hanging up, the connection is closed).
  bool streamTaken() const { return streamTaken_; }

 private:
  bool Readable(int fd) {
    while (!done_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  void Serve() {
    std::vector<int> held;
    char buffer[4096];
    while (Readable(fd_)) {
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384 && Readable(c)) {
        const ssize_t n = recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
      }
      if (head.find("application/x-wms-pushsetup") != std::string::npos) {
        const std::string answer = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";
        send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        close(c);
        continue;
      }
      if (behaviour_ == Stream::kHangsUp) {
        close(c);
      } else {
        held.push_back(c);
      }
      streamTaken_ = true;
      if (behaviour_ == Stream::kNeverAnswers) {
        while (Readable(c) && recv(c, buffer, sizeof buffer, 0) > 0) {
        }
      }
    }
    for (int c : held) close(c);
  }

  const Stream behaviour_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::atomic<bool> streamTaken_{false};
  std::thread thread_;
};

}  // namespace zel_test
