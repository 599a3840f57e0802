// The writer's push sink: it connects to the tests' own publishing point on loopback, reports
// its progress to the advised callbacks, hands its credentials only to the URL's own server,
// and sends the ASF writer's live stream, which FFmpeg decodes from what the point received.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wmsdk.h>

#include <gtest/gtest.h>

#include <atlbase.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/com_object.h"
#include "control/clock.h"
#include "live_stream.h"
#include "wmf/push_sink.h"
#include "support/bad_publishing_point.h"
#include "support/loopback_socket.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace {

using zel_test::WaitFor;

struct StatusCall {
  WMT_STATUS status;
  HRESULT hr;
  void* context;
};

struct CredentialCall {
  std::wstring realm, site;
  DWORD flags;
};

// Records what the sink reports; answers a credential request with user and password, or
// declines when refuse is set.
class Recorder : public zel_platform::ComObject<IWMStatusCallback, IWMCredentialCallback> {
 public:
  std::wstring user = L"pusher", password = L"s3cret";
  bool refuse = false;

  STDMETHODIMP OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void* context) override {
    std::lock_guard<std::mutex> lock(lock_);
    statuses_.push_back({status, hr, context});
    return S_OK;
  }
  STDMETHODIMP AcquireCredentials(WCHAR* realm, WCHAR* site, WCHAR* user, DWORD cchUser, WCHAR* password,
                                  DWORD cchPassword, HRESULT, DWORD* flags) override {
    {
      std::lock_guard<std::mutex> lock(lock_);
      credentials_.push_back({realm, site, *flags});
    }
    if (refuse || this->user.size() >= cchUser || this->password.size() >= cchPassword) return E_FAIL;
    wcscpy(user, this->user.c_str());
    wcscpy(password, this->password.c_str());
    *flags = 0;
    return S_OK;
  }

  std::vector<StatusCall> Statuses() {
    std::lock_guard<std::mutex> lock(lock_);
    return statuses_;
  }
  std::vector<CredentialCall> Credentials() {
    std::lock_guard<std::mutex> lock(lock_);
    return credentials_;
  }
  // Waits for WMT_OPENED or WMT_ERROR; the last status then.
  StatusCall WaitForOutcome() {
    StatusCall last{WMT_CLOSED, S_OK, nullptr};
    WaitFor([&] {
      for (const StatusCall& c : Statuses()) {
        if (c.status == WMT_OPENED || c.status == WMT_ERROR) {
          last = c;
          return true;
        }
      }
      return false;
    });
    return last;
  }

 private:
  std::mutex lock_;
  std::vector<StatusCall> statuses_;
  std::vector<CredentialCall> credentials_;
};

// A new push sink with a new recorder advised on it (context null), connecting to url.
struct Pushing {
  ATL::CComPtr<IWMWriterPushSink> sink;
  ATL::CComPtr<Recorder> recorder;

  void Start(const std::string& url, bool refuse = false, const wchar_t* password = L"s3cret") {
    ASSERT_EQ(WMCreateWriterPushSink(&sink), S_OK);
    recorder.Attach(new Recorder());
    recorder->refuse = refuse;
    recorder->password = password;
    ASSERT_EQ(ATL::CComQIPtr<IWMRegisterCallback>(sink)->Advise(recorder, nullptr), S_OK);
    const std::wstring wide(url.begin(), url.end());
    ASSERT_EQ(sink->Connect(wide.c_str(), nullptr, TRUE), S_OK);
  }
  ~Pushing() {
    if (sink != nullptr) sink->Disconnect();
  }
};

// A loopback socket of the test's own: listening (connections are accepted by the backlog
// but never answered) or only bound (connections are refused). Its port is port().
class PlainSocket {
 public:
  explicit PlainSocket(bool listening) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    port_ = zel_test::BindLoopback(fd_, listening ? 4 : -1);
    ok_ = port_ != 0;
  }
  ~PlainSocket() { close(fd_); }
  bool ok() const { return ok_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/point"; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  int port_ = 0;
};

bool HasError(Recorder* recorder) {
  for (const StatusCall& c : recorder->Statuses()) {
    if (c.status == WMT_ERROR) return true;
  }
  return false;
}

class PushSinkTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(WMCreateWriterPushSink(&sink_), S_OK);
    recorder_.Attach(new Recorder());
    ATL::CComQIPtr<IWMRegisterCallback> callbacks(sink_);
    ASSERT_NE(callbacks, nullptr);
    ASSERT_EQ(callbacks->Advise(recorder_, this), S_OK);
  }
  void TearDown() override {
    if (sink_ != nullptr) sink_->Disconnect();
    sink_.Release();
    zel_control::ResetClock();
    CoUninitialize();
  }
  HRESULT Connect(const std::string& url) {
    const std::wstring wide(url.begin(), url.end());
    return sink_->Connect(wide.c_str(), nullptr, TRUE);
  }
  void Feed(HRESULT (IWMWriterSink::*call)(INSSBuffer*), const std::string& bytes) {
    zel_test::FeedSink(sink_, call, bytes);
  }

  zel_test::TempDir dir_;
  ATL::CComPtr<IWMWriterPushSink> sink_;
  ATL::CComPtr<Recorder> recorder_;
};

TEST_F(PushSinkTest, TheWritersStreamReachesThePublishingPointAndDecodes) {
  zel_test::HttpServer server(dir_.path());
  ASSERT_TRUE(server.started());
  server.Publish("live");
  ASSERT_EQ(Connect(server.Url("live")), S_OK);
  const StatusCall outcome = recorder_->WaitForOutcome();
  ASSERT_EQ(outcome.status, WMT_OPENED);
  std::vector<WMT_STATUS> order;
  for (const StatusCall& c : recorder_->Statuses()) {
    order.push_back(c.status);
    EXPECT_EQ(c.context, this);
  }
  EXPECT_EQ(order, (std::vector<WMT_STATUS>{WMT_LOCATING, WMT_CONNECTING, WMT_OPENED}));
  EXPECT_EQ(Connect(server.Url("live")), NS_E_ALREADY_CONNECTED);

  zel_test::WriterGraph writer;
  ASSERT_NO_FATAL_FAILURE(writer.Build(12));
  ASSERT_EQ(writer.advanced->RemoveSink(nullptr), S_OK);
  ASSERT_EQ(writer.advanced->AddSink(sink_), S_OK);
  EXPECT_TRUE(writer.Play());
  ASSERT_TRUE(WaitFor([&] { return !server.Published("live").empty(); }));
  const std::filesystem::path file = dir_.path() / "pushed.asf";
  std::ofstream(file, std::ios::binary) << server.Published("live");
  const zel_test::DecodedStream got = zel_test::DecodeStream(file.string());
  EXPECT_TRUE(got.opened);
  EXPECT_EQ(got.container, "asf");
  EXPECT_EQ(got.codec, AV_CODEC_ID_WMV2);
  EXPECT_EQ(got.frames, 12);
}

TEST_F(PushSinkTest, CredentialsGoOnlyToTheUrlsOwnServer) {
  zel_test::HttpServer home(dir_.path());
  zel_test::HttpServer other(dir_.path(), "127.0.0.2");
  ASSERT_TRUE(home.started());
  ASSERT_TRUE(other.started());
  home.Publish("open");
  home.Publish("guarded", "zel point", "pusher", "s3cret");
  other.Publish("guarded", "elsewhere", "pusher", "s3cret");
  home.Redirect("moved", other.Url("guarded"));
  struct Case {
    const char* name;
    std::string path;
    bool refuse;
    const wchar_t* password;
    WMT_STATUS outcome;
    HRESULT hr;
    size_t asked;
  } cases[] = {
      {"challenge_answered", "guarded", false, L"s3cret", WMT_OPENED, S_OK, 1},
      {"callback_declines", "guarded", true, L"s3cret", WMT_ERROR, NS_E_SERVER_ACCESSDENIED, 1},
      {"wrong_password_asked_once", "guarded", false, L"wrong", WMT_ERROR, NS_E_SERVER_ACCESSDENIED, 1},
      {"redirect_to_another_host", "moved", false, L"s3cret", WMT_ERROR, NS_E_SERVER_ACCESSDENIED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pushing push;
    ASSERT_NO_FATAL_FAILURE(push.Start(home.Url(c.path), c.refuse, c.password));
    Recorder* recorder = push.recorder;
    const StatusCall outcome = recorder->WaitForOutcome();
    EXPECT_EQ(outcome.status, c.outcome);
    EXPECT_EQ(outcome.hr, c.hr);
    const auto asked = recorder->Credentials();
    ASSERT_EQ(asked.size(), c.asked);
    if (!asked.empty()) {
      EXPECT_EQ(asked[0].realm, L"zel point");
      EXPECT_EQ(asked[0].site, L"127.0.0.1");
      EXPECT_EQ(asked[0].flags, static_cast<DWORD>(WMT_CREDENTIAL_CLEAR_TEXT));
    }
  }
  // The other host never saw an Authorization header.
  for (const std::string& a : other.Authorizations()) EXPECT_EQ(a, "");
  const auto seen = home.Authorizations();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "Basic cHVzaGVyOnMzY3JldA=="), seen.end());
}

TEST_F(PushSinkTest, FailuresEndInAnErrorStatus) {
  zel_test::HttpServer server(dir_.path());
  ASSERT_TRUE(server.started());
  server.Redirect("loop", server.Url("loop"));
  const PlainSocket closed(false);
  ASSERT_TRUE(closed.ok());
  struct Case {
    const char* name;
    std::string url;
    HRESULT hr;
  } cases[] = {
      {"closed_port", closed.Url(), NS_E_CONNECTION_FAILURE},
      {"redirect_loop", server.Url("loop"), NS_E_TOO_MANY_HOPS},
      {"no_publishing_point", server.Url("nothing"), NS_E_PUSH_CANNOTCONNECT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pushing push;
    ASSERT_NO_FATAL_FAILURE(push.Start(c.url));
    Recorder* recorder = push.recorder;
    const StatusCall outcome = recorder->WaitForOutcome();
    EXPECT_EQ(outcome.status, WMT_ERROR);
    EXPECT_EQ(outcome.hr, c.hr);
  }
  // URLs refused at once, with no status: not http, no host, no host name, a bad IPv6 address.
  for (const char* url : {"mms://127.0.0.1/point", "http://bad_name/point", "http://", "http://127.0.0.1:99999/",
                          "http://a..b/point", "http://[::1/point", "http://[point]/x", "http://[::1]x/point"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(Connect(url), E_INVALIDARG);
  }
  EXPECT_TRUE(recorder_->Statuses().empty());
}

// A resolver the test controls: it answers numeric names only (never a name server), and
// "slow.zel.test" blocks until the test releases it.
struct TestResolver {
  static inline std::mutex lock;
  static inline std::condition_variable changed;
  static inline bool released = false;
  static inline int returned = 0;

  static int Resolve(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    *result = nullptr;
    if (strcmp(node, "slow.zel.test") == 0) {
      std::unique_lock<std::mutex> l(lock);
      changed.wait(l, [] { return released; });
      ++returned;
      changed.notify_all();
      return EAI_AGAIN;
    }
    // "both.zel.test": IPv6 loopback, where nothing of the test listens, then IPv4 loopback.
    if (strcmp(node, "both.zel.test") != 0) return EAI_NONAME;
    addrinfo numeric = *hints;
    numeric.ai_flags = AI_NUMERICHOST;
    addrinfo *v6 = nullptr, *v4 = nullptr;
    if (getaddrinfo("::1", service, &numeric, &v6) != 0) return EAI_FAIL;
    if (getaddrinfo("127.0.0.1", service, &numeric, &v4) != 0) {
      freeaddrinfo(v6);
      return EAI_FAIL;
    }
    addrinfo* last = v6;
    while (last->ai_next != nullptr) last = last->ai_next;
    last->ai_next = v4;
    *result = v6;
    return 0;
  }
};

// Names are looked up on the sink's own thread, after WMT_LOCATING, with the system resolver;
// a failure is a status, never a connection made.
TEST_F(PushSinkTest, HostNamesAreLookedUpAfterLocating) {
  zel_test::HttpServer server(dir_.path());
  ASSERT_TRUE(server.started());
  server.Publish("point");
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* name;
    std::string url;
    std::vector<WMT_STATUS> order;
    HRESULT hr;  // of the last status
  } cases[] = {
      {"the system's name of loopback", "http://localhost:" + port + "/point",
       {WMT_LOCATING, WMT_CONNECTING, WMT_OPENED}, S_OK},
      {"any case", "http://LocalHost:" + port + "/point", {WMT_LOCATING, WMT_CONNECTING, WMT_OPENED}, S_OK},
      {"a name that cannot exist", "http://point.zel.invalid:" + port + "/point", {WMT_LOCATING, WMT_ERROR},
       NS_E_SERVER_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pushing push;
    ASSERT_NO_FATAL_FAILURE(push.Start(c.url));
    const StatusCall outcome = push.recorder->WaitForOutcome();
    EXPECT_EQ(outcome.hr, c.hr);
    std::vector<WMT_STATUS> order;
    for (const StatusCall& call : push.recorder->Statuses()) order.push_back(call.status);
    EXPECT_EQ(order, c.order);
  }
}

// Numeric addresses of any network and either family are taken as they are (only parsed here:
// the tests connect nowhere but loopback).
TEST(PushSinkTarget, NumericAddressesOfAnyNetwork) {
  struct Case {
    const char* url;
    int family, port;
    const char* host;
  } cases[] = {
      {"http://10.1.2.3/point", AF_INET, 80, "10.1.2.3"},
      {"http://user:pw@192.0.2.7:8080/p", AF_INET, 8080, "192.0.2.7"},
      {"http://[2001:db8::1]:8081/point", AF_INET6, 8081, "2001:db8::1"},
      {"http://[::1]/point", AF_INET6, 80, "::1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    zel_platform::PushSink::Target t;
    ASSERT_TRUE(zel_platform::PushSink::ParseTarget(c.url, &t));
    EXPECT_EQ(t.host, c.host);
    EXPECT_EQ(t.port, c.port);
    ASSERT_EQ(t.addresses.size(), 1u);
    EXPECT_EQ(t.addresses[0].storage.ss_family, c.family);
    const auto* sin = reinterpret_cast<const sockaddr_in*>(&t.addresses[0].storage);
    EXPECT_EQ(ntohs(sin->sin_port), c.port);  // the port sits at the same place in both families
  }
  zel_platform::PushSink::Target name;
  ASSERT_TRUE(zel_platform::PushSink::ParseTarget("http://point.example.org/p", &name));
  EXPECT_TRUE(name.addresses.empty());  // looked up only when the sink connects
}

// Every address the resolver gives is tried in turn, of either family.
TEST_F(PushSinkTest, EachAddressOfANameIsTriedInTurn) {
  zel_test::HttpServer server(dir_.path());
  ASSERT_TRUE(server.started());
  server.Publish("point");
  zel_platform::SetPushSinkResolver(TestResolver::Resolve);
  ASSERT_EQ(Connect("http://both.zel.test:" + std::to_string(server.port()) + "/point"), S_OK);
  const StatusCall outcome = recorder_->WaitForOutcome();
  zel_platform::SetPushSinkResolver(nullptr);
  EXPECT_EQ(outcome.status, WMT_OPENED);
  EXPECT_EQ(outcome.hr, S_OK);
}

// A resolver that does not return is abandoned at the deadline of the platform clock; its
// thread ends whenever the resolver does.
TEST_F(PushSinkTest, ALookUpThatNeverReturnsTimesOut) {
  {
    std::lock_guard<std::mutex> l(TestResolver::lock);
    TestResolver::released = false;
    TestResolver::returned = 0;
  }
  zel_platform::SetPushSinkResolver(TestResolver::Resolve);
  zel_control::SetClockManual(true);
  ASSERT_EQ(Connect("http://slow.zel.test/point"), S_OK);
  ASSERT_TRUE(WaitFor([&] { return recorder_->Statuses().size() == 1; }));  // locating
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  zel_control::AdvanceClockMs(zel_platform::PushSink::kLocateMs - 1);
  EXPECT_EQ(recorder_->Statuses().size(), 1u);
  zel_control::AdvanceClockMs(1);
  const StatusCall outcome = recorder_->WaitForOutcome();
  EXPECT_EQ(outcome.status, WMT_ERROR);
  EXPECT_EQ(outcome.hr, NS_E_TIMEOUT);
  EXPECT_EQ(recorder_->Statuses().size(), 2u);
  // The sink is free again and still answers a stop at once.
  sink_->Disconnect();
  zel_platform::SetPushSinkResolver(nullptr);
  std::unique_lock<std::mutex> l(TestResolver::lock);
  TestResolver::released = true;
  TestResolver::changed.notify_all();
  EXPECT_TRUE(TestResolver::changed.wait_for(l, std::chrono::seconds(10), [] { return TestResolver::returned == 1; }));
}

TEST_F(PushSinkTest, AServerThatNeverAnswersTimesOutOnThePlatformClock) {
  const PlainSocket silent(true);
  ASSERT_TRUE(silent.ok());
  zel_control::SetClockScale(1000);  // a minute of clock in well under a second
  const int64_t start = zel_control::ClockNowMs();
  ASSERT_EQ(Connect(silent.Url()), S_OK);
  const StatusCall outcome = recorder_->WaitForOutcome();
  EXPECT_EQ(outcome.status, WMT_ERROR);
  EXPECT_EQ(outcome.hr, NS_E_TIMEOUT);
  EXPECT_GE(zel_control::ClockNowMs() - start, 60000);
}

TEST_F(PushSinkTest, NoStatusArrivesAfterUnadvise) {
  const PlainSocket silent(true);
  ASSERT_TRUE(silent.ok());
  // A second callback stays advised and sees the time-out the first no longer gets.
  ATL::CComPtr<Recorder> witness;
  witness.Attach(new Recorder());
  ATL::CComQIPtr<IWMRegisterCallback> callbacks(sink_);
  ASSERT_EQ(callbacks->Advise(witness, nullptr), S_OK);
  ASSERT_EQ(Connect(silent.Url()), S_OK);
  ASSERT_TRUE(WaitFor([&] { return recorder_->Statuses().size() == 2; }));  // locating, connecting
  ASSERT_EQ(callbacks->Unadvise(recorder_, this), S_OK);
  EXPECT_EQ(callbacks->Unadvise(recorder_, this), E_INVALIDARG);
  zel_control::SetClockScale(1000);
  EXPECT_EQ(witness->WaitForOutcome().hr, NS_E_TIMEOUT);
  EXPECT_EQ(recorder_->Statuses().size(), 2u);
}

// A stop sends what is queued and ends the body, for at most the drain time of platform clock;
// a server that takes nothing by then has its connection cut and the stop returns.
TEST_F(PushSinkTest, AStopWaitsABoundedTimeForAServerThatTakesNothing) {
  const std::string unit(64 * 1024, 'd');
  struct Case {
    const char* name;
    zel_test::BadPoint::Stream behaviour;
    int units;  // more than the sockets' buffers hold when it stops reading, less than the queue
  } cases[] = {
      {"stops reading the stream", zel_test::BadPoint::Stream::kStopsReading, 96},
      {"never answers the stream's end", zel_test::BadPoint::Stream::kNeverAnswers, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zel_test::BadPoint point(c.behaviour);
    ASSERT_TRUE(point.ok());
    Pushing push;
    ASSERT_NO_FATAL_FAILURE(push.Start(point.Url()));
    ASSERT_EQ(push.recorder->WaitForOutcome().status, WMT_OPENED);
    zel_test::FeedSink(push.sink, &IWMWriterSink::OnHeader, "header");
    for (int i = 0; i < c.units; ++i) zel_test::FeedSink(push.sink, &IWMWriterSink::OnDataUnit, unit);
    ASSERT_TRUE(WaitFor([&] { return point.streamTaken(); }));

    zel_control::SetClockManual(true);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      push.sink->Disconnect();
      stopped = true;
    });
    EXPECT_TRUE(zel_control::WaitForClockSleepers(1));
    zel_control::AdvanceClockMs(zel_platform::PushSink::kDrainMs - 1);
    EXPECT_FALSE(stopped);
    zel_control::AdvanceClockMs(1);
    EXPECT_TRUE(WaitFor([&] { return stopped.load(); }));
    if (!stopped) zel_control::SetClockManual(false);  // let a faulty stop end rather than hang
    stopper.join();
    zel_control::SetClockManual(false);
    const auto statuses = push.recorder->Statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().status, WMT_ERROR);
    EXPECT_EQ(statuses.back().hr, NS_E_NET_WRITE);
  }
}

// What a server takes in time is delivered whole at a stop, with no error; a stop while the
// set-up waits for a silent server gives up at once.
TEST_F(PushSinkTest, AStopDeliversWhatIsQueuedAndGivesUpASetUpAtOnce) {
  zel_test::HttpServer server(dir_.path());
  ASSERT_TRUE(server.started());
  server.Publish("live");
  ASSERT_EQ(Connect(server.Url("live")), S_OK);
  ASSERT_EQ(recorder_->WaitForOutcome().status, WMT_OPENED);
  Feed(&IWMWriterSink::OnHeader, "header");
  const std::string unit(256 * 1024, 'x');
  for (int i = 0; i < 8; ++i) Feed(&IWMWriterSink::OnDataUnit, unit);
  EXPECT_EQ(sink_->Disconnect(), S_OK);
  std::string expected = "header";
  for (int i = 0; i < 8; ++i) expected += unit;
  EXPECT_EQ(server.Published("live"), expected);
  EXPECT_FALSE(HasError(recorder_));

  const PlainSocket silent(true);
  ASSERT_TRUE(silent.ok());
  Pushing push;
  ASSERT_NO_FATAL_FAILURE(push.Start(silent.Url()));
  ASSERT_TRUE(WaitFor([&] { return push.recorder->Statuses().size() == 2; }));  // locating, connecting
  zel_control::SetClockManual(true);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    push.sink->Disconnect();
    stopped = true;
  });
  EXPECT_TRUE(WaitFor([&] { return stopped.load(); }));
  zel_control::SetClockManual(false);
  stopper.join();
  EXPECT_EQ(push.recorder->Statuses().size(), 2u);  // given up on request: no error owed
}

// A server that hangs up while the stream goes on ends it with an error, and the stop that
// follows has nothing to wait for.
TEST_F(PushSinkTest, AServerThatHangsUpMidStreamEndsItWithAnError) {
  zel_test::BadPoint point(zel_test::BadPoint::Stream::kHangsUp);
  ASSERT_TRUE(point.ok());
  ASSERT_EQ(Connect(point.Url()), S_OK);
  ASSERT_EQ(recorder_->WaitForOutcome().status, WMT_OPENED);
  Feed(&IWMWriterSink::OnHeader, "header");
  ASSERT_TRUE(WaitFor([&] { return point.streamTaken(); }));
  // Small units, far below the queue's limit: the error is the hang-up's, not an overflow.
  const std::string unit(1024, 'd');
  EXPECT_TRUE(WaitFor([&] {
    Feed(&IWMWriterSink::OnDataUnit, unit);
    return HasError(recorder_);
  }));
  const auto statuses = recorder_->Statuses();
  EXPECT_EQ(statuses.back().status, WMT_ERROR);
  EXPECT_EQ(statuses.back().hr, NS_E_NET_WRITE);
  zel_control::SetClockManual(true);
  EXPECT_EQ(sink_->Disconnect(), S_OK);
  zel_control::SetClockManual(false);
}

}  // namespace
