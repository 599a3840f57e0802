// push_sink.h — the writer's push sink (WMCreateWriterPushSink): sends the ASF writer's live
// stream to a publishing point on an HTTP server.
//
// The protocol (HTTP/1.1, one request a connection):
// 1. Connect(url) returns at once (E_INVALIDARG for a URL that is not http://HOST[:PORT]/PATH,
//    NS_E_ALREADY_CONNECTED while a connection is under way or open; no status then). On the
//    sink's own thread the advised callbacks get WMT_LOCATING, WMT_CONNECTING, then WMT_OPENED
//    or WMT_ERROR with the failure. HOST is a numeric address of either family ([v6] in
//    brackets) or a name. A name is looked up after WMT_LOCATING with the system resolver
//    (getaddrinfo, or the one SetPushSinkResolver gives) on a detached thread of its own that
//    holds only what it owns, so a resolver that never returns is abandoned: the sink waits
//    kLocateMs of platform clock, then NS_E_TIMEOUT. Not found, NS_E_SERVER_NOT_FOUND (names
//    under ".invalid" at once, never sent to a name server). Each address found is tried in
//    turn. A user-info part of the URL is ignored, never sent.
// 2. Set-up: "POST PATH" with Content-Type application/x-wms-pushsetup and no body.
//    2xx: the publishing point takes the stream (WMT_OPENED).
//    301, 302, 303, 307, 308 with a Location: the set-up goes there, at most kMaxRedirects
//    times (then NS_E_TOO_MANY_HOPS).
//    401 (WWW-Authenticate) or 407 (Proxy-Authenticate) with a Basic challenge, from the host
//    of the URL given to Connect: once, the advised callbacks are asked through
//    IWMCredentialCallback::AcquireCredentials (realm, site = that host, flags
//    WMT_CREDENTIAL_CLEAR_TEXT, with WMT_CREDENTIAL_PROXY for a 407) and the set-up is sent
//    again with the answer. A challenge from any other host (after a redirect) gets no
//    credentials: NS_E_SERVER_ACCESSDENIED (NS_E_PROXY_ACCESSDENIED for 407), as does a second
//    challenge. Any other answer: NS_E_PUSH_CANNOTCONNECT. No answer within kAnswerMs of
//    platform clock: NS_E_TIMEOUT. No connection: NS_E_CONNECTION_FAILURE.
// 3. The stream: at each header the writer gives, "POST PATH" (the set-up's last one, with its
//    credentials) with Content-Type application/x-wms-pushstart and a chunked body: the
//    header, then each data packet, one chunk each. The body ends (the last chunk) at
//    OnEndWriting, Disconnect or EndSession; the server's answer is then read and the
//    connection closed. A server that stops taking the body, or more than kMaxQueuedBytes
//    waiting to be sent: WMT_ERROR (NS_E_NET_WRITE) and the stream stops.
// 4. Stopping (Disconnect, EndSession, the destructor): what is queued is still sent and the
//    body ended, for at most kDrainMs of platform clock. A server that has not taken it all
//    and answered by then (it stopped reading, or never answers the end) has the connection
//    cut: shut down and reset, so a send in progress returns; the stream then ends with
//    WMT_ERROR (NS_E_NET_WRITE). A stop during the set-up gives up the set-up at once.
// Credentials live only in the set-up's memory and the request heads, wiped when they end,
// and are never logged.
//
// Threads and locks: Connect starts the sink's thread, which connects and then sends the
// stream; Disconnect, EndSession and the destructor end and join it (one at a time, under
// stopLock_; a stop asked for by a callback on the sink's own thread only asks, since that
// thread cannot wait for itself). line_.lock guards the stream's socket while the sink's
// thread has it open, so a stop that runs out of patience cuts that socket and no other. The writer's streaming
// thread queues under lock_ (the queue, the state). Callbacks are made on the sink's thread
// (the overflow's WMT_ERROR on the writer's thread that found it) under callbackLock_ (recursive: a callback may Unadvise), which Unadvise also takes, so no
// status arrives after Unadvise returns.
#pragma once

#include <wmsdk.h>

#include <atlbase.h>

#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/com_object.h"

namespace zel_platform {

// The resolver push sinks look names up with from now on (getaddrinfo's contract; what it
// returns is freed with freeaddrinfo); null for the system's own.
typedef int (*PushSinkResolver)(const char* node, const char* service, const addrinfo* hints,
                                addrinfo** result);
WINBASEAPI void SetPushSinkResolver(PushSinkResolver resolver);

class PushSink : public ComObject<IWMWriterPushSink, IWMRegisterCallback> {
 public:
  static constexpr int kMaxRedirects = 5;
  static constexpr int64_t kLocateMs = 10000;
  static constexpr int64_t kAnswerMs = 60000;
  static constexpr size_t kMaxQueuedBytes = 8 * 1024 * 1024;
  static constexpr int64_t kDrainMs = 5000;

  PushSink() = default;

  // IWMWriterSink
  STDMETHODIMP OnHeader(INSSBuffer* pHeader) override;
  STDMETHODIMP IsRealTime(BOOL* pfRealTime) override;
  STDMETHODIMP AllocateDataUnit(DWORD cbDataUnit, INSSBuffer** ppDataUnit) override;
  STDMETHODIMP OnDataUnit(INSSBuffer* pDataUnit) override;
  STDMETHODIMP OnEndWriting() override;

  // IWMWriterPushSink
  STDMETHODIMP Connect(LPCWSTR pwszURL, LPCWSTR pwszTemplateURL, BOOL fAutoDestroy) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP EndSession() override;

  // IWMRegisterCallback
  STDMETHODIMP Advise(IWMStatusCallback* pCallback, void* pvContext) override;
  STDMETHODIMP Unadvise(IWMStatusCallback* pCallback, void* pvContext) override;

  struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
  };
  struct Target {
    std::string host;  // as written in the URL (without an IPv6 address's brackets)
    std::vector<Address> addresses;  // with the port; empty for a name until it is looked up
    int port = 80;
    std::string path;
  };
  // http://[user-info@]HOST[:PORT][/PATH] with HOST a numeric address (addresses set) or a
  // host name (looked up at connection); false otherwise.
  static bool ParseTarget(const std::string& url, Target* out);

  // The socket the stream is sent on, published while it is open so that a stop can cut it.
  struct Line {
    std::mutex lock;
    int fd = -1;       // lock: open, or -1
    bool cut = false;  // lock: no socket may be published any more
  };

 protected:
  ~PushSink() override;

 private:
  enum class Item { kHeader, kData, kEnd };

  void Run(Target target);
  // The target's address from its name when it has none yet: S_OK, or the failure.
  HRESULT Locate(Target* target, int64_t deadline);
  // The set-up; S_OK with the final target and authorization line, else the failure.
  HRESULT SetUp(Target* target, std::string* authorization);
  void Stream(Target target, const std::string& authorization);
  void Status(WMT_STATUS status, HRESULT hr);
  bool AskCredentials(const std::string& realm, const std::string& site, bool proxy, std::string* user,
                      std::string* password);
  void Queue(Item kind, std::string_view bytes);
  void Stop();
  // Shuts the stream's socket down and resets it; nothing is sent on this connection again.
  void Cut();

  std::recursive_mutex callbackLock_;
  std::vector<std::pair<ATL::CComPtr<IWMStatusCallback>, void*>> callbacks_;  // callbackLock_

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::pair<Item, std::string>> queue_;  // lock_
  size_t queued_ = 0;                               // lock_
  bool active_ = false;   // lock_: Connect has started the thread and it has not been stopped
  std::atomic<bool> stopping_{false};  // set under lock_; the connection reads it to give up
  std::atomic<bool> cut_{false};       // set by Cut; the stream's connection reads it to give up
  std::atomic<bool> finished_{true};   // written under WaitLock(): the sink's thread has ended
  Line line_;
  std::mutex stopLock_;  // one stop at a time joins the thread
  std::thread thread_;
};

}  // namespace zel_platform
