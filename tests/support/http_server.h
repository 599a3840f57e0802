// http_server.h — a small HTTP/1.1 file server on 127.0.0.1 for the tests: it serves the files
// of one folder (a TempDir) by name, with Content-Length and single byte ranges
// ("Range: bytes=a-b", answered 206 with Content-Range), and can be told to answer a name with
// a redirect. It listens on an ephemeral port; Url(name) is the address of a file.
//
// One listening thread accepts connections and hands each to a thread of its own (an HTTP
// client that seeks opens its next connection before closing the last), at most
// kMaxConnections over the server's life. Each connection carries one request (Connection:
// close); a request head larger than kMaxRequestBytes, or slower than the socket timeout, is
// dropped. The server stops by itself after kLifetime, or when destroyed, and joins every
// thread it started.
//
// Threads: the constructor and the destructor run on the test's thread; the listening thread
// and the connection threads share only the atomics, and lock_ guards the redirects and the
// connection threads.
//
// Publishing points (Publish): a POST to the name takes a pushed stream. A set-up request (no
// body) is answered 204; a request with a chunked body is read whole (at most
// kMaxPublishedBytes) and kept (Published), then answered 200. With a realm, a request
// without the Basic credentials given is answered 401 with that realm. Every request's
// Authorization header (empty when it had none) is kept in order (Authorizations).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zel_test {

class HttpServer {
 public:
  static constexpr size_t kMaxRequestBytes = 16 * 1024;
  static constexpr int kMaxConnections = 4096;
  static constexpr std::chrono::seconds kLifetime{120};

  static constexpr size_t kMaxPublishedBytes = 64 * 1024 * 1024;

  // address: where to listen, an address of 127.0.0.0/8.
  explicit HttpServer(std::filesystem::path root, const std::string& address = "127.0.0.1");
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool started() const { return listenFd_ >= 0; }
  int port() const { return port_; }
  // "http://ADDRESS:PORT/name".
  std::string Url(const std::string& name) const;
  // POST /name takes a pushed stream; with a realm only with these credentials.
  void Publish(const std::string& name, const std::string& realm = "", const std::string& user = "",
               const std::string& password = "");
  // The body of the last stream pushed to name that ended.
  std::string Published(const std::string& name);
  std::vector<std::string> Authorizations();
  // GET /name answers 302 with this Location from now on.
  void Redirect(const std::string& name, const std::string& location);
  // Off: Range headers are ignored and every answer is the whole file, 200, without
  // Accept-Ranges (a server that cannot seek).
  void SetRanges(bool on) { ranges_ = on; }
  // Requests answered so far, and how many of them named a byte range.
  int requests() const { return requests_; }
  int rangeRequests() const { return rangeRequests_; }

 private:
  struct Point {
    std::string realm, authorization;
  };

  void Listen();
  void Serve(int fd);
  // POST to a publishing point; `body` holds what came after the head.
  void ServePublish(int fd, const Point& point, const std::string& authorization, bool chunked,
                    const std::string& name, std::string body);

  std::filesystem::path root_;
  std::string address_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ranges_{true};
  std::atomic<int> requests_{0};
  std::atomic<int> rangeRequests_{0};
  std::mutex lock_;
  std::map<std::string, std::string> redirects_;  // guarded by lock_
  std::map<std::string, Point> points_;           // guarded by lock_
  std::map<std::string, std::string> published_;  // guarded by lock_
  std::vector<std::string> authorizations_;       // guarded by lock_
  std::vector<std::thread> connections_;          // guarded by lock_
  std::thread listener_;
};

}  // namespace zel_test
