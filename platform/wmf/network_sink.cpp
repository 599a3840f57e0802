// network_sink.cpp — the HTTP server behind WMCreateWriterNetworkSink.
#include "wmf/network_sink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <oleauto.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "kernel/clock.h"
#include "wmf/http_head.h"
#include "wmf/nss_buffer.h"

namespace zel_platform {

namespace {

// Upper bound on one sleep in Serve. A request deadline raises no socket event, so this slice is
// what gets it noticed, about 20 ms late at worst.
constexpr int kPollSliceMs = 20;
// Serves both as the backlog given to listen and as the most connections AcceptLocked takes in one
// pass.
constexpr int kMaxPendingAccepts = 16;

std::mutex gListenLock;
// Kept in network byte order. Open copies it, so a later change does not move a sink that is
// already listening.
DWORD gListenAddress = htonl(INADDR_LOOPBACK);  // guarded by gListenLock

// Only the full dotted form passes, so "127.1" is refused. *out is written on success alone and is
// in network byte order.
bool ParseIPv4(const char* text, DWORD* out) {
  in_addr a{};
  if (text == nullptr || inet_pton(AF_INET, text, &a) != 1) return false;
  *out = a.s_addr;
  return true;
}

std::string IPv4Text(DWORD address) {
  in_addr a{};
  a.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// Both shortcuts can only make ParseIPv4 fail, never pass a wrong address: '?' occurs in no IPv4
// text, and text cut at 64 characters is still longer than the 15 an address can have. A null
// pointer gives an empty string, which fails as well.
std::string Narrow(const WCHAR* text) {
  std::string out;
  for (; text != nullptr && *text != 0 && out.size() < 64; ++text) {
    out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  }
  return out;
}

// Copies text into a caller's buffer of *cch characters; a null buffer asks for the length.
HRESULT CopyOut(const std::string& text, WCHAR* buffer, DWORD* cch) {
  if (cch == nullptr) return E_POINTER;
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (buffer == nullptr) {
    *cch = needed;
    return S_OK;
  }
  if (*cch < needed) {
    *cch = needed;
    return ASF_E_BUFFERTOOSMALL;
  }
  for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
  buffer[text.size()] = 0;
  *cch = needed;
  return S_OK;
}

std::string Answer(const char* status) {
  return std::string("HTTP/1.0 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace

bool SetNetworkSinkListenAddress(const char* address) {
  DWORD parsed = 0;
  if (!ParseIPv4(address, &parsed)) return false;
  std::lock_guard<std::mutex> lock(gListenLock);
  gListenAddress = parsed;
  return true;
}

// The exclude list is read first, so an address held by both lists is refused.
bool AddressAdmitted(DWORD address, const std::vector<WM_ADDRESS_ACCESSENTRY>& include,
                     const std::vector<WM_ADDRESS_ACCESSENTRY>& exclude) {
  auto holds = [address](const WM_ADDRESS_ACCESSENTRY& e) {
    return (address & e.dwMask) == (e.dwIPAddress & e.dwMask);
  };
  for (const auto& e : exclude) {
    if (holds(e)) return false;
  }
  if (include.empty()) return true;
  for (const auto& e : include) {
    if (holds(e)) return true;
  }
  return false;
}

NetworkSink::NetworkSink() {
  // Both ends must be non-blocking: Serve empties the pipe by reading until a read fails, and Wake
  // may find it full while its caller must not wait. On failure the descriptors stay -1 and Open
  // refuses to start.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

NetworkSink::~NetworkSink() {
  Close();
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

// ---- What the writer hands on ---------------------------------------------------------------

STDMETHODIMP NetworkSink::OnHeader(INSSBuffer* pHeader) {
  const std::string_view bytes = BytesOf(pHeader);
  if (bytes.empty()) return E_INVALIDARG;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // The copy outlives the writer's buffer, because AnswerRequestLocked sends it to clients that
    // join later.
    header_ = std::string(bytes);
    // A new stream: clients still on an old one start again with the new header, which a
    // reader takes as the start of the stream.
    for (auto& c : clients_) {
      if (c->stage != Stage::kServed) continue;
      // From here on OnDataUnit includes this client. A client admitted before there was a header
      // gets its first one here.
      c->headerSent = true;
      QueueLocked(*c, header_);
    }
  }
  Wake();
  return S_OK;
}

STDMETHODIMP NetworkSink::IsRealTime(BOOL* pfRealTime) {
  if (pfRealTime == nullptr) return E_POINTER;
  *pfRealTime = TRUE;
  return S_OK;
}

STDMETHODIMP NetworkSink::AllocateDataUnit(DWORD cbDataUnit, INSSBuffer** ppDataUnit) {
  return NewNSSBuffer(cbDataUnit, ppDataUnit);
}

STDMETHODIMP NetworkSink::OnDataUnit(INSSBuffer* pDataUnit) {
  const std::string_view bytes = BytesOf(pDataUnit);
  if (bytes.empty()) return E_INVALIDARG;
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& c : clients_) {
      // Clients still without a header are passed over, so no data packet can precede the header.
      // Each client gets its own copy because each drains its queue at its own pace.
      if (c->stage == Stage::kServed && c->headerSent) QueueLocked(*c, std::string(bytes));
    }
  }
  Wake();
  return S_OK;
}

STDMETHODIMP NetworkSink::OnEndWriting() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Clients admitted from now on are answered but get no stream bytes until the next OnHeader.
    header_.clear();
    // The stream is over: each client gets what was queued for it, then the connection ends.
    for (auto& c : clients_) {
      if (c->stage == Stage::kServed && c->headerSent) c->closeWhenSent = true;
    }
  }
  Wake();
  return S_OK;
}

// ---- Settings -------------------------------------------------------------------------------

STDMETHODIMP NetworkSink::SetMaximumClients(DWORD dwMaxClients) {
  std::lock_guard<std::mutex> lock(lock_);
  // Only later requests are measured against the new limit; clients already served stay, even if
  // they are now too many.
  maxClients_ = dwMaxClients;
  return S_OK;
}

STDMETHODIMP NetworkSink::GetMaximumClients(DWORD* pdwMaxClients) {
  if (pdwMaxClients == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(lock_);
  *pdwMaxClients = maxClients_;
  return S_OK;
}

STDMETHODIMP NetworkSink::SetNetworkProtocol(WMT_NET_PROTOCOL protocol) {
  return protocol == WMT_PROTOCOL_HTTP ? S_OK : E_INVALIDARG;
}

STDMETHODIMP NetworkSink::GetNetworkProtocol(WMT_NET_PROTOCOL* pProtocol) {
  if (pProtocol == nullptr) return E_POINTER;
  *pProtocol = WMT_PROTOCOL_HTTP;
  return S_OK;
}

STDMETHODIMP NetworkSink::GetHostURL(WCHAR* pwszURL, DWORD* pcchURL) {
  std::lock_guard<std::mutex> lock(lock_);
  if (listenFd_ < 0) return NS_E_NOT_CONNECTED;
  // Address and port are the ones read back from the bound socket, so the URL is right even when
  // Open was asked for port 0.
  return CopyOut("http://" + IPv4Text(listenAddress_) + ":" + std::to_string(port_) + "/", pwszURL, pcchURL);
}

// ---- Opening and closing ----------------------------------------------------------------------

STDMETHODIMP NetworkSink::Open(DWORD* pdwPortNum) {
  if (pdwPortNum == nullptr) return E_POINTER;
  // Checked before the narrowing to 16 bits below: 65536 would become 0 there and silently ask for
  // any free port.
  if (*pdwPortNum > 65535) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(lock_);
  if (listenFd_ >= 0) return NS_E_ALREADY_CONNECTED;
  // Without the wake pipe the server thread could not be told of queued data, so a sink whose
  // constructor failed to make it never opens.
  if (wake_[0] < 0) return E_OUTOFMEMORY;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  {
    // Taken while lock_ is held; SetNetworkSinkListenAddress takes this lock alone, so the two
    // cannot deadlock.
    std::lock_guard<std::mutex> listen(gListenLock);
    addr.sin_addr.s_addr = gListenAddress;
  }
  addr.sin_port = htons(static_cast<uint16_t>(*pdwPortNum));
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES);
  int one = 1;
  // Lets the port be bound again while connections of an earlier listener are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    close(fd);
    return error == EADDRINUSE || error == EACCES ? NS_E_PORT_IN_USE_HTTP : E_FAIL;
  }
  // getsockname overwrites addr with the bound address, which is how the port picked by the system
  // for port 0 becomes known.
  if (listen(fd, kMaxPendingAccepts) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return E_FAIL;
  }
  listenFd_ = fd;
  listenAddress_ = addr.sin_addr.s_addr;
  port_ = ntohs(addr.sin_port);
  *pdwPortNum = port_;
  // An earlier Close left this true, so it must be cleared before the thread starts or Serve would
  // return at once. The new thread then waits for lock_ until Open returns.
  stop_ = false;
  server_ = std::thread([this] { Serve(); });
  return S_OK;
}

STDMETHODIMP NetworkSink::Disconnect() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Only marks the clients. The server thread closes them on its next pass, and what was still
    // queued for them is not sent.
    for (auto& c : clients_) c->drop = true;
  }
  Wake();
  return S_OK;
}

STDMETHODIMP NetworkSink::Close() {
  stop_ = true;
  Wake();
  // The join must happen without lock_, since Serve needs that lock to finish its pass. The thread
  // check keeps the server thread from joining itself. A second Close finds nothing to join and
  // nothing to close.
  if (server_.joinable() && server_.get_id() != std::this_thread::get_id()) server_.join();
  std::lock_guard<std::mutex> lock(lock_);
  CloseAllLocked();
  return S_OK;
}

void NetworkSink::CloseAllLocked() {
  for (auto& c : clients_) close(c->fd);
  clients_.clear();
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
}

void NetworkSink::Wake() {
  if (wake_[1] >= 0) {
    const char byte = 1;
    // The result may be ignored: when the pipe is full, the bytes already in it wake the poll
    // anyway.
    [[maybe_unused]] ssize_t n = write(wake_[1], &byte, 1);
  }
}

// ---- The server thread ------------------------------------------------------------------------

void NetworkSink::Serve() {
  // Each pass builds the poll list under lock_, sleeps without it, then handles the results under
  // it again. Other threads therefore only queue bytes or set flags, while clients are removed by
  // this thread, or by Close once the thread is joined.
  std::vector<pollfd> fds;
  while (!stop_) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      fds.clear();
      // The order is fixed: entry 0 is the listener, entry 1 the wake pipe, and entry i from 2 on
      // belongs to clients_[i - 2].
      fds.push_back({listenFd_, POLLIN, 0});
      fds.push_back({wake_[0], POLLIN, 0});
      for (auto& c : clients_) {
        short events = POLLIN;
        // Asked for only when there is something to send. An idle socket is nearly always writable
        // and would make poll return at once, over and over.
        if (!c->out.empty()) events |= POLLOUT;
        fds.push_back({c->fd, events, 0});
      }
    }
    if (poll(fds.data(), fds.size(), kPollSliceMs) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      // Emptied before lock_ is taken, so a Wake that comes later leaves its byte for the next
      // poll and is not lost.
      while (read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    std::lock_guard<std::mutex> lock(lock_);
    if (stop_) break;
    // New clients are appended behind the polled ones, and the loop below, bounded by fds, leaves
    // them for the next pass.
    if (fds[0].revents & POLLIN) AcceptLocked();
    const int64_t now = NowIn100ns();
    for (size_t i = 2; i < fds.size(); ++i) {
      // The list only grows at its end under this thread, so the first entries are the polled ones.
      Client& c = *clients_[i - 2];
      if (c.fd != fds[i].fd) continue;
      if (!c.drop && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) ReadLocked(c);
      // Tested after the read, so a request whose last bytes are picked up in this pass still
      // counts.
      if (!c.drop && c.stage == Stage::kRequest && now >= c.deadline) c.drop = true;
      // Tried without looking at POLLOUT, so an answer queued by ReadLocked just above leaves in
      // the same pass. If the socket is full, the send just returns.
      if (!c.drop && !c.out.empty()) WriteLocked(c);
      if (c.out.empty() && (c.closeWhenSent || c.stage == Stage::kRefused)) c.drop = true;
    }
    for (auto it = clients_.begin(); it != clients_.end();) {
      if ((*it)->drop) {
        shutdown((*it)->fd, SHUT_RDWR);
        close((*it)->fd);
        it = clients_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void NetworkSink::AcceptLocked() {
  // Bounded so that a burst of connections cannot keep lock_ from the writer. Those left over make
  // the listener readable again at the next poll.
  for (int i = 0; i < kMaxPendingAccepts; ++i) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // A flood of connections that send nothing would otherwise hold descriptors until their
    // request time is up.
    if (clients_.size() >= kMaxConnections) {
      close(fd);
      continue;
    }
    auto c = std::make_unique<Client>();
    c->fd = fd;
    c->address = peer.sin_addr.s_addr;
    c->port = ntohs(peer.sin_port);
    c->deadline = NowIn100ns() + kRequestMs * k100nsPerMs;
    clients_.push_back(std::move(c));
  }
}

void NetworkSink::ReadLocked(Client& c) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      // The client went away (or its socket failed): nothing more goes to it.
      c.drop = true;
      return;
    }
    // Later bytes are still read, though thrown away: left in the socket they would keep it
    // readable and poll would never sleep. Reading is also how a closed connection is noticed.
    if (c.stage != Stage::kRequest) {
      c.ignored += static_cast<size_t>(n);
      if (c.ignored > kMaxIgnoredBytes) c.drop = true;
      if (c.drop) return;
      continue;
    }
    c.in.append(buffer, static_cast<size_t>(n));
    // The whole of c.in is parsed again after every read, so a head may arrive split at any point.
    AnswerRequestLocked(c);
    if (c.drop || c.stage != Stage::kRequest) return;
  }
}

void NetworkSink::AnswerRequestLocked(Client& c) {
  HttpHead head;
  size_t used = 0;
  const HeadResult result = ParseHttpHead(c.in, &head, &used);
  if (result == HeadResult::kIncomplete) return;
  // What came after the head counts as sent after the request.
  c.ignored = result == HeadResult::kDone ? c.in.size() - used : 0;
  c.in.clear();
  auto refuse = [&](const char* status) {
    // Serve drops a refused client once its queue is empty, so the answer goes out before the
    // connection closes.
    c.stage = Stage::kRefused;
    QueueLocked(c, Answer(status));
  };
  if (result == HeadResult::kBad || head.third.rfind("HTTP/1.", 0) != 0) return refuse("400 Bad Request");
  if (head.first != "GET") return refuse("405 Method Not Allowed");
  if (!AddressAdmitted(c.address, include_, exclude_)) return refuse("403 Forbidden");
  DWORD served = 0;
  for (const auto& other : clients_) {
    // The asking client is still in kRequest and is not counted. With a limit of 5 and 5 served, 5
    // >= 5 refuses the sixth; a limit of 0 refuses everyone.
    if (other->stage == Stage::kServed && !other->drop) ++served;
  }
  if (served >= maxClients_) return refuse("503 Service Unavailable");
  c.stage = Stage::kServed;
  QueueLocked(c, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nCache-Control: no-cache\r\n"
                 "Connection: close\r\n\r\n");
  // If there is no header yet, headerSent stays false and OnHeader catches up with this client
  // later.
  if (!header_.empty()) {
    c.headerSent = true;
    QueueLocked(c, header_);
  }
}

// Queued pieces must not be empty, because WriteLocked takes a send of 0 bytes for a failure.
void NetworkSink::QueueLocked(Client& c, std::string bytes) {
  c.queued += bytes.size();
  c.out.push_back(std::move(bytes));
  // A client that does not read is let go rather than kept in memory without end.
  if (c.queued > kMaxQueuedBytes) c.drop = true;
}

void NetworkSink::WriteLocked(Client& c) {
  while (!c.out.empty()) {
    // offset counts what has gone out of the front piece. If 1000 of 1500 bytes are taken, the
    // next send starts at 1000 with 500 left, and queued has shrunk by 1000.
    const std::string& front = c.out.front();
    const ssize_t n = send(c.fd, front.data() + c.offset, front.size() - c.offset, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      c.drop = true;
      return;
    }
    c.offset += static_cast<size_t>(n);
    c.queued -= static_cast<size_t>(n);
    if (c.offset == front.size()) {
      c.out.pop_front();
      c.offset = 0;
    }
  }
}

// ---- Clients ------------------------------------------------------------------------------------

const NetworkSink::Client* NetworkSink::ServedLocked(DWORD index) const {
  // Index 0 is the first served client in the list. Numbers shift down when an earlier client
  // goes, and the pointer is good only while lock_ is held.
  for (const auto& c : clients_) {
    if (c->stage != Stage::kServed || c->drop) continue;
    if (index-- == 0) return c.get();
  }
  return nullptr;
}

STDMETHODIMP NetworkSink::GetClientCount(DWORD* pcClients) {
  if (pcClients == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(lock_);
  DWORD n = 0;
  while (ServedLocked(n) != nullptr) ++n;
  *pcClients = n;
  return S_OK;
}

STDMETHODIMP NetworkSink::GetClientProperties(DWORD dwClientNum, WM_CLIENT_PROPERTIES* pClientProperties) {
  if (pClientProperties == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(lock_);
  const Client* c = ServedLocked(dwClientNum);
  if (c == nullptr) return E_INVALIDARG;
  pClientProperties->dwIPAddress = c->address;
  pClientProperties->dwPort = c->port;
  return S_OK;
}

STDMETHODIMP NetworkSink::GetClientInfo(DWORD dwClientNum, WCHAR* pwszNetworkAddress, DWORD* pcchNetworkAddress,
                                        WCHAR* pwszPort, DWORD* pcchPort, WCHAR* pwszDNSName, DWORD* pcchDNSName) {
  std::string address, port;
  {
    std::lock_guard<std::mutex> lock(lock_);
    const Client* c = ServedLocked(dwClientNum);
    if (c == nullptr) return E_INVALIDARG;
    address = IPv4Text(c->address);
    port = std::to_string(c->port);
  }
  // The first buffer that is too small ends the call, so later outputs may still be unset and a
  // caller may have to retry more than once.
  HRESULT hr = CopyOut(address, pwszNetworkAddress, pcchNetworkAddress);
  if (SUCCEEDED(hr)) hr = CopyOut(port, pwszPort, pcchPort);
  // Names are not looked up: the address stands for the name.
  if (SUCCEEDED(hr) && pcchDNSName != nullptr) hr = CopyOut(address, pwszDNSName, pcchDNSName);
  return hr;
}

// ---- Access lists ---------------------------------------------------------------------------

std::vector<WM_ADDRESS_ACCESSENTRY>* NetworkSink::ListLocked(WM_AETYPE type) {
  if (type == WM_AETYPE_INCLUDE) return &include_;
  if (type == WM_AETYPE_EXCLUDE) return &exclude_;
  return nullptr;
}

void NetworkSink::RecheckAccessLocked() {
  bool dropped = false;
  for (auto& c : clients_) {
    // Clients still sending their request need no check here, since AnswerRequestLocked tests them
    // against the lists of that moment.
    if (c->stage == Stage::kServed && !c->drop && !AddressAdmitted(c->address, include_, exclude_)) {
      c->drop = dropped = true;
    }
  }
  if (dropped) Wake();
}

STDMETHODIMP NetworkSink::GetAccessEntryCount(WM_AETYPE aeType, DWORD* pcEntries) {
  if (pcEntries == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(lock_);
  auto* list = ListLocked(aeType);
  if (list == nullptr) return E_INVALIDARG;
  *pcEntries = static_cast<DWORD>(list->size());
  return S_OK;
}

STDMETHODIMP NetworkSink::GetAccessEntry(WM_AETYPE aeType, DWORD dwEntryNum, WM_ADDRESS_ACCESSENTRY* pEntry) {
  if (pEntry == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(lock_);
  auto* list = ListLocked(aeType);
  if (list == nullptr || dwEntryNum >= list->size()) return E_INVALIDARG;
  *pEntry = (*list)[dwEntryNum];
  return S_OK;
}

STDMETHODIMP NetworkSink::AddAccessEntry(WM_AETYPE aeType, WM_ADDRESS_ACCESSENTRY* pEntry) {
  if (pEntry == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(lock_);
  auto* list = ListLocked(aeType);
  if (list == nullptr) return E_INVALIDARG;
  list->push_back(*pEntry);
  RecheckAccessLocked();
  return S_OK;
}

STDMETHODIMP NetworkSink::RemoveAccessEntry(WM_AETYPE aeType, DWORD dwEntryNum) {
  std::lock_guard<std::mutex> lock(lock_);
  auto* list = ListLocked(aeType);
  if (list == nullptr || dwEntryNum >= list->size()) return E_INVALIDARG;
  // Later entries move down by one. Taking out the last include entry opens the sink to every
  // address not excluded, because an empty include list admits all.
  list->erase(list->begin() + dwEntryNum);
  RecheckAccessLocked();
  return S_OK;
}

STDMETHODIMP NetworkSink::GetAccessEntryEx(WM_AETYPE aeType, DWORD dwEntryNum, BSTR* pbstrAddress, BSTR* pbstrMask) {
  if (pbstrAddress == nullptr || pbstrMask == nullptr) return E_POINTER;
  *pbstrAddress = *pbstrMask = nullptr;
  WM_ADDRESS_ACCESSENTRY entry{};
  HRESULT hr = GetAccessEntry(aeType, dwEntryNum, &entry);
  if (FAILED(hr)) return hr;
  auto wide = [](const std::string& s) { return std::wstring(s.begin(), s.end()); };
  *pbstrAddress = SysAllocString(wide(IPv4Text(entry.dwIPAddress)).c_str());
  *pbstrMask = SysAllocString(wide(IPv4Text(entry.dwMask)).c_str());
  // The caller gets both strings, to be freed with SysFreeString, or neither. Freeing a null BSTR
  // does nothing.
  if (*pbstrAddress == nullptr || *pbstrMask == nullptr) {
    SysFreeString(*pbstrAddress);
    SysFreeString(*pbstrMask);
    *pbstrAddress = *pbstrMask = nullptr;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

STDMETHODIMP NetworkSink::AddAccessEntryEx(WM_AETYPE aeType, BSTR bstrAddress, BSTR bstrMask) {
  WM_ADDRESS_ACCESSENTRY entry{};
  // A null string narrows to an empty one and is refused here like any other text that is not an
  // address.
  if (!ParseIPv4(Narrow(bstrAddress).c_str(), &entry.dwIPAddress) || !ParseIPv4(Narrow(bstrMask).c_str(), &entry.dwMask)) {
    return E_INVALIDARG;
  }
  return AddAccessEntry(aeType, &entry);
}

}  // namespace zel_platform

STDAPI WMCreateWriterNetworkSink(IWMWriterNetworkSink** ppSink) {
  if (ppSink == nullptr) return E_POINTER;
  *ppSink = new (std::nothrow) zel_platform::NetworkSink();
  return *ppSink != nullptr ? S_OK : E_OUTOFMEMORY;
}
