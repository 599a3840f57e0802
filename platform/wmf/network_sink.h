// network_sink.h — the writer's network sink (WMCreateWriterNetworkSink): an HTTP server that
// gives every client the ASF writer's live stream, the header first and then the data packets
// from the moment the client joined.
//
// Serving:
// - Open(port) listens on the listening address (SetNetworkSinkListenAddress, 127.0.0.1 unless
//   set) at that port; port 0 takes a free one, and Open gives back the port. GetHostURL is
//   then "http://ADDRESS:PORT/". Disconnect drops every client and goes on listening; Close
//   stops listening too. Only HTTP (WMT_PROTOCOL_HTTP) is spoken.
// - A client sends one GET request (any path). Its head must arrive whole within
//   kRequestMs of platform clock and kMaxHttpHeadBytes; then, in this order:
//     not a request head: 400 Bad Request; not GET: 405 Method Not Allowed;
//     refused by the access lists: 403 Forbidden;
//     GetMaximumClients (5 unless set) clients already served: 503 Service Unavailable;
//   else "200 OK" with Content-Type application/octet-stream and no length, the stream's
//   header (as soon as the writer has given one) and its data packets, until the writer ends
//   writing (the connection is then closed after what was queued), Disconnect or Close.
//   A refusal is answered and the connection closed. At most kMaxConnections connections are
//   kept at once (served or not); one more is closed as soon as it is accepted.
// - A served client that reads too slowly (more than kMaxQueuedBytes waiting for it) or sends
//   more than kMaxIgnoredBytes after its request is dropped; no client holds up another or the
//   writer: the writer's calls only queue.
// - Access lists (IWMAddressAccess2): an address in the exclude list is refused; when the
//   include list is not empty the address must be in it. An entry (address, mask) holds an
//   address when (address & mask) == (entry address & mask). The lists are checked when a
//   request arrives and again at every change, which drops served clients that no longer pass.
// - Clients (IWMClientConnections2) are the served ones, in the order they were admitted;
//   addresses in the byte order wmsdk.h gives.
//
// Threads and locks: one server thread (started by Open, joined by Close and by the
// destructor) accepts, reads and writes, all sockets non-blocking, polling in short slices.
// The writer's streaming thread calls OnHeader/OnDataUnit/OnEndWriting, the application any
// other method. lock_ guards the settings, the lists, the clients and their queues; socket
// calls that cannot block are made under it. The wake pipe tells the server thread of new work.
#pragma once

#include <wmsdk.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/com_object.h"

namespace zel_platform {

// The IPv4 address network sinks listen on (dotted text); later Opens use it. False for text
// that is not an IPv4 address.
WINBASEAPI bool SetNetworkSinkListenAddress(const char* address);

// Whether an address passes the access lists (network byte order, as in WM_ADDRESS_ACCESSENTRY).
bool AddressAdmitted(DWORD address, const std::vector<WM_ADDRESS_ACCESSENTRY>& include,
                     const std::vector<WM_ADDRESS_ACCESSENTRY>& exclude);

class NetworkSink : public ComObject<IWMWriterNetworkSink, IWMClientConnections2, IWMAddressAccess2> {
 public:
  static constexpr int64_t kRequestMs = 10000;
  static constexpr size_t kMaxQueuedBytes = 8 * 1024 * 1024;
  static constexpr size_t kMaxIgnoredBytes = 64 * 1024;
  static constexpr DWORD kDefaultMaxClients = 5;
  static constexpr size_t kMaxConnections = 256;

  NetworkSink();

  // IWMWriterSink
  STDMETHODIMP OnHeader(INSSBuffer* pHeader) override;
  STDMETHODIMP IsRealTime(BOOL* pfRealTime) override;
  STDMETHODIMP AllocateDataUnit(DWORD cbDataUnit, INSSBuffer** ppDataUnit) override;
  STDMETHODIMP OnDataUnit(INSSBuffer* pDataUnit) override;
  STDMETHODIMP OnEndWriting() override;

  // IWMWriterNetworkSink
  STDMETHODIMP SetMaximumClients(DWORD dwMaxClients) override;
  STDMETHODIMP GetMaximumClients(DWORD* pdwMaxClients) override;
  STDMETHODIMP SetNetworkProtocol(WMT_NET_PROTOCOL protocol) override;
  STDMETHODIMP GetNetworkProtocol(WMT_NET_PROTOCOL* pProtocol) override;
  STDMETHODIMP GetHostURL(WCHAR* pwszURL, DWORD* pcchURL) override;
  STDMETHODIMP Open(DWORD* pdwPortNum) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP Close() override;

  // IWMClientConnections2
  STDMETHODIMP GetClientCount(DWORD* pcClients) override;
  STDMETHODIMP GetClientProperties(DWORD dwClientNum, WM_CLIENT_PROPERTIES* pClientProperties) override;
  STDMETHODIMP GetClientInfo(DWORD dwClientNum, WCHAR* pwszNetworkAddress, DWORD* pcchNetworkAddress,
                             WCHAR* pwszPort, DWORD* pcchPort, WCHAR* pwszDNSName, DWORD* pcchDNSName) override;

  // IWMAddressAccess2
  STDMETHODIMP GetAccessEntryCount(WM_AETYPE aeType, DWORD* pcEntries) override;
  STDMETHODIMP GetAccessEntry(WM_AETYPE aeType, DWORD dwEntryNum, WM_ADDRESS_ACCESSENTRY* pEntry) override;
  STDMETHODIMP AddAccessEntry(WM_AETYPE aeType, WM_ADDRESS_ACCESSENTRY* pEntry) override;
  STDMETHODIMP RemoveAccessEntry(WM_AETYPE aeType, DWORD dwEntryNum) override;
  STDMETHODIMP GetAccessEntryEx(WM_AETYPE aeType, DWORD dwEntryNum, BSTR* pbstrAddress, BSTR* pbstrMask) override;
  STDMETHODIMP AddAccessEntryEx(WM_AETYPE aeType, BSTR bstrAddress, BSTR bstrMask) override;

 protected:
  ~NetworkSink() override;

 private:
  enum class Stage { kRequest, kServed, kRefused };
  struct Client {
    int fd = -1;
    DWORD address = 0;  // network byte order
    DWORD port = 0;
    Stage stage = Stage::kRequest;
    int64_t deadline = 0;      // platform clock, for the request
    std::string in;            // request bytes so far
    size_t ignored = 0;        // bytes read after the request
    std::deque<std::string> out;  // what is still to be sent
    size_t offset = 0;            // into out.front()
    size_t queued = 0;            // bytes in out
    bool headerSent = false;
    bool closeWhenSent = false;
    bool drop = false;
  };

  void Serve();
  void Wake();
  // With lock_ held.
  void AcceptLocked();
  void ReadLocked(Client& c);
  void AnswerRequestLocked(Client& c);
  void WriteLocked(Client& c);
  void QueueLocked(Client& c, std::string bytes);
  void RecheckAccessLocked();
  std::vector<WM_ADDRESS_ACCESSENTRY>* ListLocked(WM_AETYPE type);
  const Client* ServedLocked(DWORD index) const;
  void CloseAllLocked();

  std::mutex lock_;
  DWORD maxClients_ = kDefaultMaxClients;                 // lock_
  std::vector<WM_ADDRESS_ACCESSENTRY> include_, exclude_;  // lock_
  std::string header_;                                    // lock_; empty: the writer has given none
  std::vector<std::unique_ptr<Client>> clients_;          // lock_
  int listenFd_ = -1;                                     // lock_
  DWORD listenAddress_ = 0;                               // lock_
  DWORD port_ = 0;                                        // lock_
  int wake_[2] = {-1, -1};                                // the sink's whole life
  std::atomic<bool> stop_{false};
  std::thread server_;
};

}  // namespace zel_platform
