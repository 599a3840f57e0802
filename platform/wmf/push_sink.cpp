// push_sink.cpp — the push sink's connection to a publishing point.
#include "wmf/push_sink.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zel_text.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "kernel/clock.h"
#include "wmf/http_head.h"
#include "wmf/nss_buffer.h"

namespace zel_platform {

namespace {

// Longest single sleep in WaitFor, and so about the longest a set stop flag goes unnoticed there.
constexpr int kPollSliceMs = 20;
constexpr DWORD kCredentialChars = 256;

// Overwrites text that held a secret before its memory is given back.
void Wipe(std::string* s) {
  // Writing through volatile keeps these stores from being optimised away as dead just before the
  // clear.
  volatile char* p = s->data();
  for (size_t i = 0; i < s->size(); ++i) p[i] = 0;
  s->clear();
}

// A blocking exchange on one TCP connection, every step bounded by a platform-clock deadline
// and given up as soon as `stop` is set. With a line, the open socket is published there.
class Connection {
 public:
  explicit Connection(const std::atomic<bool>& stop, PushSink::Line* line = nullptr) : stop_(stop), line_(line) {}
  // std::atomic<bool> converts implicitly from bool, so a plain bool would bind stop_ to a
  // temporary that is gone after the call. Deleting this overload makes that a compile error.
  Connection(bool) = delete;
  ~Connection() { Close(); }

  HRESULT Open(const PushSink::Address& address, int64_t deadline) {
    Close();
    fd_ = socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return NS_E_CONNECTION_FAILURE;
    if (line_ != nullptr) {
      // The cut test and the publishing share one lock. Cut therefore either finds the descriptor
      // and shuts it down, or has set the flag first and the connection is never attempted.
      std::lock_guard<std::mutex> lock(line_->lock);
      if (line_->cut) {
        close(fd_);
        fd_ = -1;
        return E_ABORT;
      }
      line_->fd = fd_;
    }
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) return S_OK;
    if (errno != EINPROGRESS) return NS_E_CONNECTION_FAILURE;
    if (!WaitFor(POLLOUT, deadline)) return stop_ ? E_ABORT : NS_E_TIMEOUT;
    // A connecting socket turns writable on failure as well as on success; SO_ERROR tells which it
    // was.
    int error = 0;
    socklen_t len = sizeof error;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len);
    return error == 0 ? S_OK : NS_E_CONNECTION_FAILURE;
  }

  // Each of the target's addresses in turn until one takes the connection; that one is moved
  // to the front so later requests go there first.
  HRESULT OpenAny(PushSink::Target* target, int64_t deadline) {
    HRESULT hr = NS_E_CONNECTION_FAILURE;
    for (size_t i = 0; i < target->addresses.size(); ++i) {
      hr = Open(target->addresses[i], deadline);
      if (SUCCEEDED(hr)) {
        // The others keep their order: if C answers in [A, B, C], the list becomes [C, A, B].
        std::rotate(target->addresses.begin(), target->addresses.begin() + static_cast<ptrdiff_t>(i),
                    target->addresses.begin() + static_cast<ptrdiff_t>(i) + 1);
        return S_OK;
      }
      // The deadline covers all addresses together, so after a timeout there is no time left for
      // the next one, and a stop ends the search too.
      if (hr == E_ABORT || hr == NS_E_TIMEOUT) return hr;
    }
    return hr;
  }

  HRESULT Send(std::string_view bytes, int64_t deadline) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
      // which would by default end the process.
      const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Running out of time counts as a write failure here, unlike in Open and ReadHead, which
        // report a timeout.
        if (!WaitFor(POLLOUT, deadline)) return stop_ ? E_ABORT : NS_E_NET_WRITE;
        continue;
      }
      return NS_E_NET_WRITE;
    }
    return S_OK;
  }

  // The head of the answer (what follows it is not read).
  HRESULT ReadHead(HttpHead* head, int64_t deadline) {
    std::string in;
    char buffer[2048];
    for (;;) {
      size_t used = 0;
      // Parsed from the start after every read. The parser calls an overlong head bad, which keeps
      // this buffer from growing without end.
      const HeadResult r = ParseHttpHead(in, head, &used);
      if (r == HeadResult::kDone) return S_OK;
      if (r == HeadResult::kBad) return NS_E_PUSH_CANNOTCONNECT;
      if (!WaitFor(POLLIN, deadline)) return stop_ ? E_ABORT : NS_E_TIMEOUT;
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return NS_E_CONNECTION_FAILURE;
      in.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  // Unpublished before it is closed, so a cut never reaches a descriptor number reused since.
  void Close() {
    if (fd_ < 0) return;
    if (line_ != nullptr) {
      std::lock_guard<std::mutex> lock(line_->lock);
      if (line_->fd == fd_) line_->fd = -1;
    }
    close(fd_);
    fd_ = -1;
  }

  bool WaitFor(short events, int64_t deadline) {
    while (!stop_ && NowIn100ns() < deadline) {
      pollfd p{fd_, events, 0};
      const int n = poll(&p, 1, kPollSliceMs);
      // An error or hang-up also counts as ready; the send or recv that follows then reports it.
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
    return false;
  }

  const std::atomic<bool>& stop_;
  PushSink::Line* const line_;
  int fd_ = -1;
};

std::string HostHeader(const PushSink::Target& t) {
  // Only an IPv6 address holds a colon, as ParseTarget strips the brackets. Host "::1" at port 80
  // becomes "[::1]:80".
  const bool v6 = t.host.find(':') != std::string::npos;
  return (v6 ? "[" + t.host + "]" : t.host) + ":" + std::to_string(t.port);
}

// authorization is either empty or one whole header line with its line end, so it can be put in as
// it stands.
std::string Request(const PushSink::Target& t, const char* type, const std::string& authorization, bool chunked) {
  return "POST " + t.path + " HTTP/1.1\r\nHost: " + HostHeader(t) + "\r\nContent-Type: " + type + "\r\n" +
         (chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: 0\r\n") + authorization +
         "Connection: close\r\n\r\n";
}

std::string Chunk(std::string_view bytes) {
  char size[16];
  // The length is in hexadecimal: 1500 bytes are announced as "5dc". The pieces come from buffers
  // with a 32-bit length, so at most 8 digits are needed. An empty piece would read as the end of
  // the body, which is why OnHeader and OnDataUnit refuse empty buffers.
  snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + std::string(bytes) + "\r\n";
}

bool IsRedirect(const std::string& code) {
  return code == "301" || code == "302" || code == "303" || code == "307" || code == "308";
}

// A host name as a URL may carry it: dot-separated labels of letters, digits and hyphens.
bool IsHostName(const std::string& host) {
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.') return false;
  size_t label = 0;
  for (char c : host) {
    if (c == '.') {
      // Refuses an empty label, as in "a..b". The front and back tests above cover a dot at either
      // end.
      if (label == 0) return false;
      label = 0;
    } else if (isalnum(static_cast<unsigned char>(c)) || c == '-') {
      if (++label > 63) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Names under ".invalid" never exist; they are answered here rather than sent to a name server.
bool IsInvalidName(const std::string& host) {
  const std::string suffix = ".invalid";
  if (strcasecmp(host.c_str(), "invalid") == 0) return true;
  // The dot belongs to the suffix, so "x.invalid" matches and "xinvalid" does not.
  return host.size() > suffix.size() &&
         strcasecmp(host.c_str() + host.size() - suffix.size(), suffix.c_str()) == 0;
}

// A numeric address of either family as a connectable address; false when host is not one.
bool NumericAddress(const std::string& host, int port, PushSink::Address* out) {
  PushSink::Address a;
  in_addr v4{};
  in6_addr v6{};
  // The order does not matter for the result, as no text is valid in both families. *out is left
  // alone when neither fits.
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    auto* sin = reinterpret_cast<sockaddr_in*>(&a.storage);
    sin->sin_family = AF_INET;
    sin->sin_addr = v4;
    sin->sin_port = htons(static_cast<uint16_t>(port));
    a.length = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_addr = v6;
    sin6->sin6_port = htons(static_cast<uint16_t>(port));
    a.length = sizeof(sockaddr_in6);
  } else {
    return false;
  }
  *out = a;
  return true;
}

}  // namespace

// ---- Targets --------------------------------------------------------------------------------

bool PushSink::ParseTarget(const std::string& url, Target* out) {
  const std::string scheme = "http://";
  if (url.size() <= scheme.size() || strncasecmp(url.c_str(), scheme.c_str(), scheme.size()) != 0) return false;
  std::string rest = url.substr(scheme.size());
  const size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  Target t;
  t.path = slash == std::string::npos ? "/" : rest.substr(slash);
  // The path goes into the request line as it is, where a space or line break would end it early.
  if (t.path.find_first_of(" \r\n") != std::string::npos) return false;
  // A user-info part is not ours to send anywhere.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  size_t colon;
  if (!authority.empty() && authority[0] == '[') {
    // [IPv6]:port
    const size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    t.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] != ':') return false;
    // The colons inside the brackets belong to the address; only one right after the bracket
    // starts a port.
    colon = close + 1 < authority.size() ? close + 1 : std::string::npos;
  } else {
    colon = authority.rfind(':');
    t.host = authority.substr(0, colon);
  }
  if (colon != std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    // Five digits at most keep std::stoi from overflowing and throwing. "70000" gets through here
    // and fails the range test below.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    t.port = std::stoi(port);
    if (t.port < 1 || t.port > 65535) return false;
  }
  Address numeric;
  if (NumericAddress(t.host, t.port, &numeric)) {
    t.addresses.push_back(numeric);
  } else if (authority[0] == '[' || !IsHostName(t.host)) {
    return false;
  }
  // A name is looked up when the sink connects (no addresses until then).
  *out = t;
  return true;
}

namespace {

std::mutex resolverLock;
PushSinkResolver resolver = nullptr;  // resolverLock; null: the system resolver

// One look-up, shared by the sink waiting for it and the thread doing it, so the sink can give
// up at its deadline and the thread ends whenever the resolver returns. Changed under WaitLock().
struct LookUp {
  bool done = false;
  int result = EAI_FAIL;
  // Filled in by the look-up thread before it sets done, and moved out by the waiting sink
  // afterwards.
  std::vector<PushSink::Address> addresses;
};

}  // namespace

void SetPushSinkResolver(PushSinkResolver r) {
  std::lock_guard<std::mutex> lock(resolverLock);
  // Applies to later look-ups. Its result list is released with freeaddrinfo, so a replacement
  // must build it in a form that function can free.
  resolver = r;
}

HRESULT PushSink::Locate(Target* target, int64_t deadline) {
  // Numeric targets, and those that kept their addresses from an earlier look-up, are finished
  // here.
  if (!target->addresses.empty()) return S_OK;
  if (IsInvalidName(target->host)) return NS_E_SERVER_NOT_FOUND;
  PushSinkResolver resolve;
  {
    std::lock_guard<std::mutex> lock(resolverLock);
    resolve = resolver != nullptr ? resolver : getaddrinfo;
  }
  auto lookUp = std::make_shared<LookUp>();
  // Detached because a resolver call cannot be interrupted. The thread holds copies and the shared
  // LookUp but neither this nor target, so it may outlive the sink.
  std::thread([lookUp, resolve, host = target->host, port = std::to_string(target->port)] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const int result = resolve(host.c_str(), port.c_str(), &hints, &found);
    std::vector<Address> addresses;
    for (const addrinfo* ai = found; result == 0 && ai != nullptr; ai = ai->ai_next) {
      // Other families could not be connected to here, and the size test keeps the memcpy below
      // inside the storage.
      if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) || ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
      Address a;
      memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
      a.length = ai->ai_addrlen;
      addresses.push_back(a);
    }
    if (found != nullptr) freeaddrinfo(found);
    {
      std::lock_guard<std::mutex> lock(WaitLock());
      lookUp->result = result;
      // Moved in before done is set, all under the wait lock, so a waiter that sees done also sees
      // the full result.
      lookUp->addresses = std::move(addresses);
      lookUp->done = true;
    }
    NotifyWaiters();
  }).detach();
  std::unique_lock<std::mutex> lock(WaitLock());
  WaitUntil(lock, deadline, [&] { return lookUp->done || stopping_; });
  // Tested first, so a look-up that finished just as the sink was stopped is not used.
  if (stopping_) return E_ABORT;
  if (!lookUp->done) return NS_E_TIMEOUT;  // the thread finishes on its own, holding only lookUp
  if (lookUp->result != 0 || lookUp->addresses.empty()) return NS_E_SERVER_NOT_FOUND;
  target->addresses = std::move(lookUp->addresses);
  return S_OK;
}

// ---- The writer's side ------------------------------------------------------------------------

PushSink::~PushSink() { Stop(); }

void PushSink::Queue(Item kind, std::string_view bytes) {
  bool overflow = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Bytes handed over while there is no connection, or after a stop began, are dropped silently
    // and the writer still gets S_OK.
    if (!active_ || stopping_) return;
    // Counts what waits in the queue; Stream takes an item off the count when it removes it,
    // before sending it.
    queued_ += bytes.size();
    if (queued_ > kMaxQueuedBytes) {
      // The server takes too little: the stream stops rather than growing without end.
      overflow = true;
      stopping_ = true;
      queue_.clear();
    } else {
      queue_.emplace_back(kind, std::string(bytes));
    }
  }
  changed_.notify_all();
  // Called after lock_ is released, because a callback may call back into the sink.
  if (overflow) Status(WMT_ERROR, NS_E_NET_WRITE);
}

STDMETHODIMP PushSink::OnHeader(INSSBuffer* pHeader) {
  const std::string_view bytes = BytesOf(pHeader);
  if (bytes.empty()) return E_INVALIDARG;
  Queue(Item::kHeader, bytes);
  return S_OK;
}

STDMETHODIMP PushSink::IsRealTime(BOOL* pfRealTime) {
  if (pfRealTime == nullptr) return E_POINTER;
  *pfRealTime = TRUE;
  return S_OK;
}

STDMETHODIMP PushSink::AllocateDataUnit(DWORD cbDataUnit, INSSBuffer** ppDataUnit) {
  return NewNSSBuffer(cbDataUnit, ppDataUnit);
}

STDMETHODIMP PushSink::OnDataUnit(INSSBuffer* pDataUnit) {
  const std::string_view bytes = BytesOf(pDataUnit);
  if (bytes.empty()) return E_INVALIDARG;
  Queue(Item::kData, bytes);
  return S_OK;
}

STDMETHODIMP PushSink::OnEndWriting() {
  // Ends the current request body only. Stream goes on waiting, so a later OnHeader can start a
  // new stream on the same push connection.
  Queue(Item::kEnd, {});
  return S_OK;
}

// ---- Connecting -------------------------------------------------------------------------------

STDMETHODIMP PushSink::Connect(LPCWSTR pwszURL, LPCWSTR, BOOL) {
  if (pwszURL == nullptr) return E_POINTER;
  Target target;
  // Everything that can be judged from the text fails here. Look-up, connection and set-up happen
  // on the thread and are reported through Status.
  if (!ParseTarget(WideToUtf8(pwszURL, wcslen(pwszURL)), &target)) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(lock_);
  if (active_) return NS_E_ALREADY_CONNECTED;
  if (thread_.joinable()) thread_.join();  // an earlier connection that ended by itself
  active_ = true;
  // These flags still hold the state of an earlier connection and must be reset before the new
  // thread looks at them.
  stopping_ = false;
  cut_ = false;
  {
    std::lock_guard<std::mutex> line(line_.lock);
    line_.cut = false;
  }
  {
    std::lock_guard<std::mutex> wait(WaitLock());
    finished_ = false;
  }
  queue_.clear();
  queued_ = 0;
  // target is copied into the thread, as the local one ends with this call.
  thread_ = std::thread([this, target] {
    Run(target);
    {
      std::lock_guard<std::mutex> wait(WaitLock());
      // Set under the wait lock so that Stop cannot check the flag, miss the change and then sleep
      // through the notification.
      finished_ = true;
    }
    NotifyWaiters(&finished_);
  });
  return S_OK;
}

STDMETHODIMP PushSink::Disconnect() {
  Stop();
  return S_OK;
}

STDMETHODIMP PushSink::EndSession() {
  Stop();
  return S_OK;
}

void PushSink::Stop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (active_) {
      // What was queued is still sent, then the body ends.
      queue_.emplace_back(Item::kEnd, std::string());
      stopping_ = true;
    }
  }
  changed_.notify_all();
  // A look-up in progress waits under the platform's wait lock.
  { std::lock_guard<std::mutex> wait(WaitLock()); }
  // Locate tests stopping_ under the wait lock. Having taken that lock once after setting the
  // flag, a waiter has either seen it or is already asleep and gets this wake-up.
  NotifyWaiters();
  // A status callback runs on the sink's own thread and may call Disconnect. The thread cannot
  // join itself, so the stop is only requested.
  if (thread_.get_id() == std::this_thread::get_id()) return;
  // Lets one caller at a time wait and join; a second one then finds the thread no longer
  // joinable.
  std::lock_guard<std::mutex> serial(stopLock_);
  if (!thread_.joinable()) return;
  // A server that stopped reading would hold the stop, and the graph's, for ever: it gets
  // kDrainMs to take what is queued, then the connection is cut.
  bool drained;
  {
    std::unique_lock<std::mutex> wait(WaitLock());
    const void* key = &finished_;
    drained = WaitUntil(wait, NowIn100ns() + kDrainMs * k100nsPerMs, &key, 1, [this] { return finished_.load(); });
  }
  // Releases the thread whether it is waiting for an item, polling or connecting, so the join
  // below can finish.
  if (!drained) Cut();
  thread_.join();
}

void PushSink::Cut() {
  {
    // Under lock_, so the sink's thread cannot miss it between its check and its wait.
    std::lock_guard<std::mutex> lock(lock_);
    cut_ = true;
  }
  changed_.notify_all();
  std::lock_guard<std::mutex> lock(line_.lock);
  // Stays set, so a connection Stream opens after this moment gives up in Connection::Open.
  line_.cut = true;
  if (line_.fd < 0) return;
  // A reset rather than an orderly close: the kernel would otherwise go on offering the
  // queued bytes to a server that takes none.
  const linger reset{1, 0};
  setsockopt(line_.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  // Done with the line lock held. Connection::Close needs the same lock before it closes, so the
  // descriptor is still the one published.
  shutdown(line_.fd, SHUT_RDWR);
}

STDMETHODIMP PushSink::Advise(IWMStatusCallback* pCallback, void* pvContext) {
  if (pCallback == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(callbackLock_);
  callbacks_.emplace_back(pCallback, pvContext);
  return S_OK;
}

STDMETHODIMP PushSink::Unadvise(IWMStatusCallback* pCallback, void* pvContext) {
  std::lock_guard<std::recursive_mutex> lock(callbackLock_);
  for (auto it = callbacks_.begin(); it != callbacks_.end(); ++it) {
    // Both the object and its context must match, and one registration goes per call: a pair
    // advised twice must be unadvised twice.
    if (it->first.IsEqualObject(pCallback) && it->second == pvContext) {
      callbacks_.erase(it);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

void PushSink::Status(WMT_STATUS status, HRESULT hr) {
  // The lock is recursive so that a callback can call Advise or Unadvise on this thread. From
  // another thread, Unadvise waits until the calls in progress are over.
  std::lock_guard<std::recursive_mutex> lock(callbackLock_);
  // A copy: a callback may Unadvise while it is called.
  const auto callbacks = callbacks_;
  for (const auto& [callback, context] : callbacks) callback->OnStatus(status, hr, WMT_TYPE_DWORD, nullptr, context);
}

bool PushSink::AskCredentials(const std::string& realm, const std::string& site, bool proxy, std::string* user,
                              std::string* password) {
  std::lock_guard<std::recursive_mutex> lock(callbackLock_);
  std::wstring wideRealm, wideSite;
  Utf8ToWide(realm.data(), realm.size(), &wideRealm);
  Utf8ToWide(site.data(), site.size(), &wideSite);
  for (const auto& entry : callbacks_) {
    ATL::CComQIPtr<IWMCredentialCallback> credentials(entry.first);
    // A callback that does not offer credentials is passed over, and the first one that succeeds
    // settles the matter.
    if (credentials == nullptr) continue;
    WCHAR name[kCredentialChars] = {}, secret[kCredentialChars] = {};
    DWORD flags = WMT_CREDENTIAL_CLEAR_TEXT | (proxy ? WMT_CREDENTIAL_PROXY : 0);
    const HRESULT hr = credentials->AcquireCredentials(wideRealm.data(), wideSite.data(), name, kCredentialChars,
                                                      secret, kCredentialChars, proxy ? NS_E_PROXY_ACCESSDENIED
                                                                                      : NS_E_SERVER_ACCESSDENIED,
                                                      &flags);
    // Forces an end within the array, so wcslen stays inside it even if a callback filled every
    // place.
    name[kCredentialChars - 1] = secret[kCredentialChars - 1] = 0;
    if (SUCCEEDED(hr)) {
      *user = WideToUtf8(name, wcslen(name));
      *password = WideToUtf8(secret, wcslen(secret));
    }
    volatile WCHAR* wipe = secret;
    // Runs whether or not the call succeeded, since a failing callback may have written a password
    // too.
    for (DWORD i = 0; i < kCredentialChars; ++i) wipe[i] = 0;
    if (SUCCEEDED(hr)) return true;
  }
  return false;
}

// Repeats the set-up request until a 2xx answer or a failure. Redirects change *target and a
// challenge fills *authorization, and Run passes both on to Stream. The loop is finite: redirects
// are capped and credentials are asked for once.
HRESULT PushSink::SetUp(Target* target, std::string* authorization) {
  const std::string origin = target->host;
  const int originPort = target->port;
  bool asked = false;
  for (int hops = 0;;) {
    // Each round has a new connection because every request asks for the old one to be closed. It
    // watches stopping_, so a stop abandons the set-up at once.
    Connection c(stopping_);
    const int64_t deadline = NowIn100ns() + kAnswerMs * k100nsPerMs;
    HRESULT hr = c.OpenAny(target, deadline);
    std::string request = Request(*target, "application/x-wms-pushsetup", *authorization, false);
    if (SUCCEEDED(hr)) hr = c.Send(request, deadline);
    // The request text carries the credentials too, so it is wiped even when nothing was sent.
    Wipe(&request);
    HttpHead head;
    if (SUCCEEDED(hr)) hr = c.ReadHead(&head, deadline);
    if (FAILED(hr)) return hr;
    const std::string& code = head.second;
    if (code.size() == 3 && code[0] == '2') return S_OK;
    if (IsRedirect(code)) {
      const std::string* location = head.Field("location");
      if (location == nullptr) return NS_E_PUSH_CANNOTCONNECT;
      if (++hops > kMaxRedirects) return NS_E_TOO_MANY_HOPS;
      Target next;
      if (location->find(' ') != std::string::npos) return NS_E_PUSH_CANNOTCONNECT;
      if (!location->empty() && (*location)[0] == '/') {
        // A location that is only a path stays on this server. Its addresses come along in the
        // copy, so Locate has nothing to do.
        next = *target;
        next.path = *location;
      } else if (!ParseTarget(*location, &next)) {
        return NS_E_PUSH_CANNOTCONNECT;
      }
      const HRESULT located = Locate(&next, NowIn100ns() + kLocateMs * k100nsPerMs);
      if (FAILED(located)) return located;
      // Credentials were meant for the URL's own server; another one does not get them.
      const bool sameServer = strcasecmp(next.host.c_str(), origin.c_str()) == 0 && next.port == originPort;
      // Compared with the first server, not the previous hop. What is wiped is not restored if a
      // later redirect leads back.
      if (!sameServer) Wipe(authorization);
      *target = next;
      continue;
    }
    const bool proxy = code == "407";
    if (code == "401" || proxy) {
      const HRESULT refused = proxy ? NS_E_PROXY_ACCESSDENIED : NS_E_SERVER_ACCESSDENIED;
      const bool home = strcasecmp(target->host.c_str(), origin.c_str()) == 0 && target->port == originPort;
      const std::string* challenge = head.Field(proxy ? "proxy-authenticate" : "www-authenticate");
      // A second challenge means the credentials were turned down. One from a server other than
      // the first is refused without asking the user.
      if (asked || !home || challenge == nullptr || strncasecmp(challenge->c_str(), "basic", 5) != 0) return refused;
      asked = true;
      std::string user, password;
      if (!AskCredentials(ChallengeParameter(*challenge, "realm"), origin, proxy, &user, &password)) return refused;
      std::string pair = user + ":" + password;
      Wipe(authorization);
      *authorization = std::string(proxy ? "Proxy-Authorization" : "Authorization") + ": Basic " + Base64(pair) + "\r\n";
      // pair and password both hold the secret in clear, so neither is left for its destructor to
      // release as it is.
      Wipe(&pair);
      Wipe(&password);
      continue;
    }
    return NS_E_PUSH_CANNOTCONNECT;
  }
}

void PushSink::Run(Target target) {
  Status(WMT_LOCATING, S_OK);
  // Works on the thread's own copy of the target, so the addresses found and any redirect carry
  // through to Stream.
  HRESULT hr = Locate(&target, NowIn100ns() + kLocateMs * k100nsPerMs);
  std::string authorization;
  if (SUCCEEDED(hr)) {
    Status(WMT_CONNECTING, S_OK);
    hr = SetUp(&target, &authorization);
  }
  if (FAILED(hr)) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      // Allows a new Connect. It is set before the error is reported, with lock_ released again
      // before the callbacks run.
      active_ = false;
      queue_.clear();
    }
    Wipe(&authorization);
    // Given up because the sink was told to stop: no status is owed.
    if (hr != E_ABORT) Status(WMT_ERROR, hr);
    return;
  }
  Status(WMT_OPENED, S_OK);
  Stream(target, authorization);
  Wipe(&authorization);
  std::lock_guard<std::mutex> lock(lock_);
  active_ = false;
  queue_.clear();
}

void PushSink::Stream(Target target, const std::string& authorization) {
  std::unique_ptr<Connection> body;
  auto finish = [&] {
    // With no body open there is nothing to end. This is the usual case for the first header, and
    // for a stop after the writer has already ended.
    if (body == nullptr) return S_OK;
    const int64_t deadline = NowIn100ns() + kAnswerMs * k100nsPerMs;
    // A chunk of length zero ends the body; only then is the server's verdict on the whole stream
    // read, and anything but 2xx is a failure.
    HRESULT hr = body->Send("0\r\n\r\n", deadline);
    HttpHead head;
    if (SUCCEEDED(hr)) hr = body->ReadHead(&head, deadline);
    if (SUCCEEDED(hr) && !(head.second.size() == 3 && head.second[0] == '2')) hr = NS_E_PUSH_CANNOTCONNECT;
    body.reset();
    return hr;
  };
  for (;;) {
    std::pair<Item, std::string> item;
    {
      std::unique_lock<std::mutex> lock(lock_);
      // stopping_ is not part of the condition: a stop puts an end item in the queue, and what
      // stands before it is still sent.
      changed_.wait(lock, [this] { return !queue_.empty() || cut_; });
      if (!cut_) {
        item = std::move(queue_.front());
        queue_.pop_front();
        queued_ -= item.second.size();
      }
    }
    HRESULT hr = S_OK;
    const int64_t deadline = NowIn100ns() + kAnswerMs * k100nsPerMs;
    if (cut_) {
      hr = E_ABORT;
    } else if (item.first == Item::kHeader) {
      // A new stream: the last one's body ends, a new request carries this one.
      hr = finish();
      if (SUCCEEDED(hr)) {
        // Watches cut_ and not stopping_, unlike the set-up connection. A stop thus lets the queue
        // drain, and only Cut breaks this connection off.
        body = std::make_unique<Connection>(cut_, &line_);
        hr = body->OpenAny(&target, deadline);
        if (SUCCEEDED(hr)) {
          std::string request = Request(target, "application/x-wms-pushstart", authorization, true);
          hr = body->Send(request, deadline);
          Wipe(&request);
        }
        if (SUCCEEDED(hr)) hr = body->Send(Chunk(item.second), deadline);
      }
    } else if (item.first == Item::kData) {
      // Data that comes before a header has no body to go into and is dropped without an error.
      if (body != nullptr) hr = body->Send(Chunk(item.second), deadline);
    } else {
      hr = finish();
      std::lock_guard<std::mutex> lock(lock_);
      // Without a stop this was the writer's own end, and the loop waits for the next header.
      if (stopping_ && SUCCEEDED(hr)) return;
    }
    if (FAILED(hr)) {
      // The socket is closed before the callbacks hear of the failure.
      body.reset();
      // A connection the stop had to cut still held what the server never took.
      Status(WMT_ERROR, cut_ ? NS_E_NET_WRITE : hr);
      std::lock_guard<std::mutex> lock(lock_);
      // From now on Queue refuses everything, as nothing would take items out any more.
      stopping_ = true;
      return;
    }
  }
}

}  // namespace zel_platform

STDAPI WMCreateWriterPushSink(IWMWriterPushSink** ppSink) {
  if (ppSink == nullptr) return E_POINTER;
  *ppSink = new (std::nothrow) zel_platform::PushSink();
  return *ppSink != nullptr ? S_OK : E_OUTOFMEMORY;
}
