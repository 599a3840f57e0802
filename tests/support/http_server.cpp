// http_server.cpp — the tests' loopback HTTP file server.
#include "support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zel_test {

namespace {

// The longest the listener sleeps before it looks at stop_ and its deadline again.
constexpr int kPollMs = 50;
// Applies to each single recv or send, not to a whole request, so a client that keeps trickling
// bytes stays connected longer.
constexpr int kSocketTimeoutSeconds = 5;

// Without these a silent client would block its thread for good, and the destructor, which joins
// that thread, with it. A timed-out call returns -1, which the callers treat as the end of the
// connection.
void SetTimeouts(int fd) {
  timeval tv{};
  tv.tv_sec = kSocketTimeoutSeconds;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// send may take only part of the data, so the loop goes on with the rest. True means every byte
// was handed to the socket; empty data succeeds at once.
bool SendAll(int fd, const char* data, size_t size, const std::atomic<bool>& stop) {
  while (size > 0 && !stop) {
    // MSG_NOSIGNAL turns a client that has hung up into an error return; otherwise SIGPIPE would
    // end the whole test process.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return size == 0;
}

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for the negative values a plain char may hold.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "bytes=a-b" / "bytes=a-" into [first, last]; false when it is not one range we can answer.
bool ParseRange(const std::string& value, long long size, long long* first, long long* last) {
  const std::string v = Lower(value);
  if (v.rfind("bytes=", 0) != 0) return false;
  const std::string spec = v.substr(6);
  const size_t dash = spec.find('-');
  // Refuses the suffix form "bytes=-500", which has no first position, and lists of several
  // ranges.
  if (dash == std::string::npos || dash == 0 || spec.find(',') != std::string::npos) return false;
  char* end = nullptr;
  *first = std::strtoll(spec.c_str(), &end, 10);
  // The number must end exactly at the dash, so "1x-5" is refused.
  if (end != spec.c_str() + dash) return false;
  if (dash + 1 == spec.size()) {
    *last = size - 1;
  } else {
    *last = std::strtoll(spec.c_str() + dash + 1, &end, 10);
    if (*end != '\0') return false;
    // An end beyond the file is cut back: "90-200" of 100 bytes becomes 90 to 99.
    if (*last >= size) *last = size - 1;
  }
  // Also refuses a start past the end ("100-" of 100 bytes gives 100 > 99) and any range of an
  // empty file, whose last is -1.
  return *first >= 0 && *first <= *last;
}

// Shifts bytes in and takes six bits at a time from the top of what is pending. "Hi" gives S and
// G, the four bits left are filled up to k, and padding makes it "SGk=".
std::string Base64(const std::string& in) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char c : in) {
    bits = bits << 8 | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      // bits is never cleared; the mask drops what was already written.
      out.push_back(kDigits[(bits >> count) & 63]);
    }
  }
  if (count > 0) out.push_back(kDigits[(bits << (6 - count)) & 63]);
  while (out.size() % 4 != 0) out.push_back('=');
  return out;
}

}  // namespace

// Each early return leaves listenFd_ at -1 and starts no thread, which is how started() tells a
// failure.
HttpServer::HttpServer(std::filesystem::path root, const std::string& address)
    : root_(std::move(root)), address_(address) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Accepts only addresses whose first byte is 127, so the server is not reachable from other
  // machines. s_addr is in network order, hence ntohl before the shift.
  if (inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1 || (ntohl(addr.sin_addr.s_addr) >> 24) != 127) {
    close(fd);
    return;
  }
  // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return;
  }
  // Both fields are set before the thread starts, because Listen reads listenFd_ without a lock.
  listenFd_ = fd;
  port_ = ntohs(addr.sin_port);
  listener_ = std::thread([this] { Listen(); });
}

HttpServer::~HttpServer() {
  stop_ = true;
  // The listener goes first: once it has ended, nobody adds to connections_ any more.
  if (listener_.joinable()) listener_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // The threads are moved out so that they are joined without lock_ held. Serve and ServePublish
    // take that lock, and joining under it could deadlock.
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  if (listenFd_ >= 0) close(listenFd_);
}

std::string HttpServer::Url(const std::string& name) const {
  return "http://" + address_ + ":" + std::to_string(port_) + "/" + name;
}

void HttpServer::Publish(const std::string& name, const std::string& realm, const std::string& user,
                         const std::string& password) {
  std::lock_guard<std::mutex> lock(lock_);
  // Stores the complete header value, so checking a request is a plain comparison: user "u" with
  // password "p" becomes "Basic dTpw". Publishing a name again replaces its point.
  points_[name] = Point{realm, realm.empty() ? "" : "Basic " + Base64(user + ":" + password)};
}

std::string HttpServer::Published(const std::string& name) {
  std::lock_guard<std::mutex> lock(lock_);
  // For a name that received nothing this adds an empty entry and returns an empty string.
  return published_[name];
}

std::vector<std::string> HttpServer::Authorizations() {
  std::lock_guard<std::mutex> lock(lock_);
  return authorizations_;
}

// Takes over fd from Serve and closes it on every path.
void HttpServer::ServePublish(int fd, const Point& point, const std::string& authorization, bool chunked,
                              const std::string& name, std::string body) {
  auto reply = [&](const std::string& status, const std::string& headers) {
    const std::string out = "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: 0\r\nConnection: close\r\n\r\n";
    SendAll(fd, out.data(), out.size(), stop_);
  };
  // Checked before any more of the body is read.
  if (!point.realm.empty() && authorization != point.authorization) {
    reply("401 Unauthorized", "WWW-Authenticate: Basic realm=\"" + point.realm + "\"\r\n");
  } else if (!chunked) {
    reply("204 No Content", "");
  } else {
    // The chunked body: size line, bytes, line end; a size of 0 ends it.
    std::string stream;
    char buf[65536];
    bool ended = false;
    while (!ended && !stop_) {
      const size_t line = body.find("\r\n");
      if (line != std::string::npos) {
        const unsigned long long size = std::strtoull(body.c_str(), nullptr, 16);
        // Comparing with the room left avoids a sum that could overflow; stream never exceeds the
        // limit, so the subtraction cannot wrap.
        if (size > kMaxPublishedBytes - stream.size()) break;
        // Waits for the whole chunk with both line ends: "5\r\nhello\r\n" has line = 1 and needs 1
        // + 2 + 5 + 2 = 10 bytes. With fewer, control falls through to recv.
        if (body.size() >= line + 2 + size + 2) {
          stream.append(body, line + 2, size);
          body.erase(0, line + 2 + size + 2);
          ended = size == 0;
          continue;
        }
      } else if (body.size() > 64) {
        break;
      }
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      body.append(buf, static_cast<size_t>(n));
    }
    // A stream that broke off is neither stored nor answered, so Published keeps the last complete
    // one.
    if (ended) {
      {
        // Stored before the reply, so a client that has seen the 200 can rely on Published; the
        // lock is released before sending.
        std::lock_guard<std::mutex> lock(lock_);
        published_[name] = stream;
      }
      reply("200 OK", "");
    }
  }
  shutdown(fd, SHUT_WR);
  close(fd);
}

void HttpServer::Redirect(const std::string& name, const std::string& location) {
  std::lock_guard<std::mutex> lock(lock_);
  // A redirect takes precedence over both a file and a publishing point of the same name.
  redirects_[name] = location;
}

void HttpServer::Listen() {
  const auto deadline = std::chrono::steady_clock::now() + kLifetime;
  int accepted = 0;
  while (!stop_ && accepted < kMaxConnections && std::chrono::steady_clock::now() < deadline) {
    pollfd p{listenFd_, POLLIN, 0};
    // Zero is a timeout and a negative result an error; either way the loop conditions are tested
    // again.
    if (poll(&p, 1, kPollMs) <= 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted;
    SetTimeouts(fd);
    std::lock_guard<std::mutex> lock(lock_);
    // Finished threads stay in the list until the destructor joins them. fd is captured by value
    // and belongs to Serve from here on.
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void HttpServer::Serve(int fd) {
  std::string head;
  char buf[2048];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestBytes && !stop_) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  // Reached with an incomplete head after a hang-up, a timeout, too many bytes or a stop; such a
  // connection is not counted as a request.
  if (head.find("\r\n\r\n") == std::string::npos) {
    close(fd);
    return;
  }
  ++requests_;
  std::istringstream lines(head);
  std::string method, target, version, line;
  lines >> method >> target >> version;
  // Consumes the rest of the request line, so the loop below starts at the first header.
  std::getline(lines, line);
  std::string range, authorization;
  bool chunked = false;
  // getline removes only the newline, so the blank line that ends the head reads as "\r". Stopping
  // there keeps body bytes from being taken for headers.
  while (std::getline(lines, line) && line != "\r") {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    // Header names are case-insensitive; if one is repeated, the last value counts.
    const std::string field = Lower(line.substr(0, colon));
    if (field == "range") range = value;
    if (field == "authorization") authorization = value;
    if (field == "transfer-encoding") chunked = Lower(value) == "chunked";
  }
  // HEAD gets the Content-Length of the body but not the body itself.
  auto reply = [&](const std::string& status, const std::string& headers, const std::string& body) {
    std::string out = "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n";
    SendAll(fd, out.data(), out.size(), stop_);
    if (method != "HEAD") SendAll(fd, body.data(), body.size(), stop_);
  };
  const std::string name = target.size() > 1 && target[0] == '/' ? target.substr(1) : std::string();
  std::string location;
  bool publish = false;
  Point point;
  {
    // Copies everything needed under one lock, so none is held while sending to a slow client.
    std::lock_guard<std::mutex> lock(lock_);
    authorizations_.push_back(authorization);
    auto it = redirects_.find(name);
    if (it != redirects_.end()) location = it->second;
    auto p = points_.find(name);
    if (p != points_.end() && method == "POST" && location.empty()) {
      publish = true;
      point = p->second;
    }
  }
  if (publish) {
    // recv may have read past the head; those bytes are the start of the body and must be passed
    // on.
    ServePublish(fd, point, authorization, chunked, name, head.substr(head.find("\r\n\r\n") + 4));
    return;
  }
  // Joining a name that starts with a slash would replace root_, so the name checks below must
  // stay ahead of is_regular_file, the first use of this path on disk.
  const std::filesystem::path file = root_ / name;
  std::error_code ec;
  if (!location.empty()) {
    reply("302 Found", "Location: " + location + "\r\n", "");
  } else if (method != "GET" && method != "HEAD") {
    reply("405 Method Not Allowed", "", "");
  } else if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
             !std::filesystem::is_regular_file(file, ec)) {
    reply("404 Not Found", "", "not found\n");
  } else {
    const long long size = static_cast<long long>(std::filesystem::file_size(file, ec));
    // Defaults to the whole file; for an empty one last is -1 and the length comes out as 0.
    long long first = 0, last = size - 1;
    const bool ranged = ranges_ && !range.empty();
    if (ranged) ++rangeRequests_;
    if (ranged && !ParseRange(range, size, &first, &last)) {
      reply("416 Range Not Satisfiable", "Content-Range: bytes */" + std::to_string(size) + "\r\n", "");
    } else {
      // Built by hand because reply would need the whole body in memory and would take the length
      // from it.
      std::string headers = std::string(ranges_ ? "Accept-Ranges: bytes\r\n" : "") +
                            "Content-Type: application/octet-stream\r\n" +
                            std::string("Content-Length: ") + std::to_string(last - first + 1) +
                            "\r\nConnection: close\r\n";
      std::string status = "200 OK";
      if (ranged) {
        // "bytes=2-5" of a 10-byte file yields "bytes 2-5/10" and a Content-Length of 4.
        status = "206 Partial Content";
        headers += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                   std::to_string(size) + "\r\n";
      }
      const std::string out = "HTTP/1.1 " + status + "\r\n" + headers + "\r\n";
      if (SendAll(fd, out.data(), out.size(), stop_) && method == "GET") {
        std::ifstream in(file, std::ios::binary);
        in.seekg(first);
        long long left = last - first + 1;
        std::vector<char> chunk(64 * 1024);
        while (left > 0 && in && !stop_) {
          // Reads at most what is left of the range: 100000 bytes go out as 65536 and then 34464.
          in.read(chunk.data(), static_cast<std::streamsize>(std::min<long long>(left, chunk.size())));
          const std::streamsize got = in.gcount();
          // Nothing read means the file ended early, so the loop cannot spin.
          if (got <= 0 || !SendAll(fd, chunk.data(), static_cast<size_t>(got), stop_)) break;
          left -= got;
        }
      }
    }
  }
  shutdown(fd, SHUT_WR);
  close(fd);
}

}  // namespace zel_test
