// The writer's network sink: an HTTP server on loopback whose clients get the ASF writer's live
// stream (FFmpeg's HTTP client and ASF demuxer decode it), within a client limit and the access
// lists, and which lets go of clients that misbehave without holding up the others.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dshowasf.h>
#include <servprov.h>
#include <uuids.h>
#include <wmsdk.h>

#include <gtest/gtest.h>

#include <atlbase.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "control/clock.h"
#include "platform/dshow/render/render_test_support.h"
#include "platform/dshow/source/source_graph.h"
#include "profile_text.h"

namespace {

using zel_test::PinsOf;

constexpr auto kPatience = std::chrono::seconds(20);

// Waits (real time, bounded) until done() holds.
bool WaitFor(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A raw HTTP client on loopback, from `from` (an address of 127.0.0.0/8).
class RawClient {
 public:
  RawClient(int port, const char* from = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof local;
    connected_ = bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                 connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0 &&
                 getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) == 0;
    address_ = local.sin_addr.s_addr;
    port_ = ntohs(local.sin_port);
  }
  ~RawClient() { close(fd_); }

  bool connected() const { return connected_; }
  DWORD address() const { return address_; }
  DWORD port() const { return port_; }
  void Send(const std::string& bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Reads until `bytes` more have come, the server closes, or the patience ends.
  std::string Read(size_t bytes) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (received_.size() < bytes && !closed_ && std::chrono::steady_clock::now() < until) ReadSome();
    return received_;
  }
  // Reads until the server closes the connection; true when it did.
  bool ReadToClose() {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!closed_ && std::chrono::steady_clock::now() < until) ReadSome();
    return closed_;
  }
  const std::string& received() const { return received_; }
  // Bytes received so far; any thread may ask while another reads.
  size_t count() const { return count_; }

 private:
  void ReadSome() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) return;
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed_ = true;
    } else {
      received_.append(buffer, static_cast<size_t>(n));
      count_ += static_cast<size_t>(n);
    }
  }

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  DWORD address_ = 0, port_ = 0;
  std::string received_;
  std::atomic<size_t> count_{0};
};

std::string StatusOf(const std::string& response) { return response.substr(0, response.find("\r\n")); }

class NetworkSinkTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(WMCreateWriterNetworkSink(&sink_), S_OK);
    DWORD port = 0;
    ASSERT_EQ(sink_->Open(&port), S_OK);
    ASSERT_NE(port, 0u);
    port_ = static_cast<int>(port);
  }
  void TearDown() override {
    if (sink_ != nullptr) sink_->Close();
    sink_.Release();
    CoUninitialize();
  }

  DWORD Clients() {
    DWORD n = 0;
    EXPECT_EQ(ATL::CComQIPtr<IWMClientConnections2>(sink_)->GetClientCount(&n), S_OK);
    return n;
  }
  static std::string Get() { return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }
  // Hands bytes to the sink as the writer does, in a buffer the sink allocated.
  void Feed(HRESULT (IWMWriterSink::*call)(INSSBuffer*), const std::string& bytes) {
    ATL::CComPtr<INSSBuffer> buffer;
    ASSERT_EQ(sink_->AllocateDataUnit(static_cast<DWORD>(bytes.size()), &buffer), S_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(buffer->GetBuffer(&data), S_OK);
    memcpy(data, bytes.data(), bytes.size());
    ASSERT_EQ(buffer->SetLength(static_cast<DWORD>(bytes.size())), S_OK);
    EXPECT_EQ((sink_->*call)(buffer), S_OK);
  }
  HRESULT AddEntry(WM_AETYPE type, const wchar_t* address, const wchar_t* mask) {
    ATL::CComQIPtr<IWMAddressAccess2> access(sink_);
    BSTR a = SysAllocString(address), m = SysAllocString(mask);
    HRESULT hr = access->AddAccessEntryEx(type, a, m);
    SysFreeString(a);
    SysFreeString(m);
    return hr;
  }

  ATL::CComPtr<IWMWriterNetworkSink> sink_;
  int port_ = 0;
};

// FFmpeg reads the stream from the URL the sink gives, until the writer ends it.
struct DecodedStream {
  bool opened = false;
  std::string container;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  int frames = 0;
};

DecodedStream DecodeUrl(const std::string& url) {
  DecodedStream out;
  AVFormatContext* fmt = nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "rw_timeout", "20000000", 0);  // microseconds: never wait for ever
  const int opened = avformat_open_input(&fmt, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return out;
  out.opened = avformat_find_stream_info(fmt, nullptr) >= 0;
  out.container = fmt->iformat->name;
  const int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVCodecContext* decoder = nullptr;
  if (out.opened && video >= 0) {
    const AVCodecParameters* par = fmt->streams[video]->codecpar;
    out.codec = par->codec_id;
    out.width = par->width;
    out.height = par->height;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    decoder = avcodec_alloc_context3(codec);
    if (codec == nullptr || avcodec_parameters_to_context(decoder, par) < 0 || avcodec_open2(decoder, codec, nullptr) < 0) {
      avcodec_free_context(&decoder);
    }
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&] {
    while (avcodec_receive_frame(decoder, frame) >= 0) {
      ++out.frames;
      av_frame_unref(frame);
    }
  };
  while (decoder != nullptr && av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == video && avcodec_send_packet(decoder, pkt) >= 0) drain();
    av_packet_unref(pkt);
  }
  if (decoder != nullptr) {
    avcodec_send_packet(decoder, nullptr);
    drain();
    avcodec_free_context(&decoder);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return out;
}

TEST_F(NetworkSinkTest, FFmpegDecodesTheWritersLiveStreamFromTheHostUrl) {
  ATL::CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
  ATL::CComPtr<IBaseFilter> writer;
  ASSERT_EQ(writer.CoCreateInstance(CLSID_WMAsfWriter), S_OK);
  zel_test::VideoProfile video;
  video.fourcc = L"WMV2";
  video.width = 32;
  video.height = 16;
  video.frameTime = 400000;
  video.bitrate = 100000;
  ATL::CComPtr<IWMProfileManager> manager;
  ASSERT_EQ(WMCreateProfileManager(&manager), S_OK);
  ATL::CComPtr<IWMProfile> profile;
  ASSERT_EQ(manager->LoadProfileByData(zel_test::ProfileXml(&video, nullptr).c_str(), &profile), S_OK);
  ASSERT_EQ(ATL::CComQIPtr<IConfigAsfWriter>(writer)->ConfigureFilterUsingProfile(profile), S_OK);
  ATL::CComPtr<IBaseFilter> source = zel_test::MakeSource(zel_test::VideoScript(12, 32, 16));
  ASSERT_EQ(graph->AddFilter(source, L"Source"), S_OK);
  ASSERT_EQ(graph->AddFilter(writer, L"WM ASF Writer"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(PinsOf(source, PINDIR_OUTPUT).at(0), PinsOf(writer, PINDIR_INPUT).at(0), nullptr),
            S_OK);
  ATL::CComPtr<IWMWriterAdvanced2> advanced;
  ASSERT_EQ(ATL::CComQIPtr<IServiceProvider>(writer)->QueryService(IID_IWMWriterAdvanced2, IID_IWMWriterAdvanced2,
                                                                   reinterpret_cast<void**>(&advanced)),
            S_OK);
  ASSERT_EQ(advanced->RemoveSink(nullptr), S_OK);  // no file: the network only
  ASSERT_EQ(advanced->AddSink(sink_), S_OK);

  wchar_t url[64];
  DWORD length = 64;
  ASSERT_EQ(sink_->GetHostURL(url, &length), S_OK);
  const std::wstring wide(url);
  EXPECT_EQ(wide, L"http://127.0.0.1:" + std::to_wstring(port_) + L"/");
  DecodedStream got;
  std::thread client([&] { got = DecodeUrl(std::string(wide.begin(), wide.end())); });
  // The client is in before the stream starts, so it sees all of it.
  ASSERT_TRUE(WaitFor([&] { return Clients() == 1; }));
  ATL::CComQIPtr<IMediaControl> control(graph);
  ATL::CComQIPtr<IMediaEvent> events(graph);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  LONG code = 0;
  EXPECT_EQ(events->WaitForCompletion(30000, &code), S_OK);
  client.join();
  control->Stop();
  EXPECT_TRUE(got.opened);
  EXPECT_EQ(got.container, "asf");
  EXPECT_EQ(got.codec, AV_CODEC_ID_WMV2);
  EXPECT_EQ(got.width, 32);
  EXPECT_EQ(got.height, 16);
  EXPECT_EQ(got.frames, 12);
  EXPECT_TRUE(WaitFor([&] { return Clients() == 0; }));  // the end of writing ends the connection
}

TEST_F(NetworkSinkTest, RequestsThatAreNotServedGetTheirHttpError) {
  ASSERT_EQ(sink_->SetMaximumClients(1), S_OK);
  RawClient first(port_);
  first.Send(Get());
  EXPECT_EQ(StatusOf(first.Read(12)), "HTTP/1.0 200 OK");
  struct Case {
    const char* name;
    std::string request;
    const char* status;
  } cases[] = {
      {"second_client_past_the_limit", Get(), "HTTP/1.0 503 Service Unavailable"},
      {"not_http", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), "HTTP/1.0 400 Bad Request"},
      {"no_version", "GET /\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"post", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed"},
      {"head_too_long", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", "HTTP/1.0 400 Bad Request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(port_);
    ASSERT_TRUE(client.connected());
    client.Send(c.request);
    ASSERT_TRUE(client.ReadToClose());
    EXPECT_EQ(StatusOf(client.received()), c.status);
  }
  EXPECT_EQ(Clients(), 1u);
  // The limit is on clients being served: once the first has gone, the next is served.
  ASSERT_EQ(sink_->Disconnect(), S_OK);
  EXPECT_TRUE(first.ReadToClose());
  RawClient next(port_);
  next.Send(Get());
  EXPECT_EQ(StatusOf(next.Read(12)), "HTTP/1.0 200 OK");
}

TEST_F(NetworkSinkTest, TheAccessListsAreCheckedAtEveryRequestAndEveryChange) {
  RawClient served(port_);
  served.Send(Get());
  ASSERT_EQ(StatusOf(served.Read(12)), "HTTP/1.0 200 OK");
  ATL::CComQIPtr<IWMClientConnections2> connections(sink_);
  WM_CLIENT_PROPERTIES props{};
  ASSERT_EQ(connections->GetClientProperties(0, &props), S_OK);
  EXPECT_EQ(props.dwIPAddress, served.address());  // network byte order, as in the socket
  EXPECT_EQ(props.dwIPAddress, 0x0100007Fu);
  EXPECT_EQ(props.dwPort, served.port());
  EXPECT_EQ(connections->GetClientProperties(1, &props), E_INVALIDARG);

  // Denying its address drops the client already served and refuses new ones.
  ASSERT_EQ(AddEntry(WM_AETYPE_EXCLUDE, L"127.0.0.1", L"255.255.255.255"), S_OK);
  EXPECT_TRUE(served.ReadToClose());
  EXPECT_TRUE(WaitFor([&] { return Clients() == 0; }));
  struct Case {
    const char* from;
    const char* status;
  };
  auto check = [&](std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.from);
      RawClient client(port_, c.from);
      ASSERT_TRUE(client.connected());
      client.Send(Get());
      EXPECT_EQ(StatusOf(client.Read(12)), c.status);
    }
  };
  check({{"127.0.0.1", "HTTP/1.0 403 Forbidden"}, {"127.0.0.2", "HTTP/1.0 200 OK"}});

  // Allow only 127.0.0.2 (and no deny): 127.0.0.1 is still refused, 127.0.0.2 served.
  ATL::CComQIPtr<IWMAddressAccess2> access(sink_);
  ASSERT_EQ(access->RemoveAccessEntry(WM_AETYPE_EXCLUDE, 0), S_OK);
  ASSERT_EQ(AddEntry(WM_AETYPE_INCLUDE, L"127.0.0.2", L"255.255.255.255"), S_OK);
  check({{"127.0.0.1", "HTTP/1.0 403 Forbidden"}, {"127.0.0.2", "HTTP/1.0 200 OK"}});
  BSTR address = nullptr, mask = nullptr;
  ASSERT_EQ(access->GetAccessEntryEx(WM_AETYPE_INCLUDE, 0, &address, &mask), S_OK);
  EXPECT_EQ(std::wstring(address), L"127.0.0.2");
  EXPECT_EQ(std::wstring(mask), L"255.255.255.255");
  SysFreeString(address);
  SysFreeString(mask);
  // A mask: the whole 127.0.0.0/8 passes.
  ASSERT_EQ(AddEntry(WM_AETYPE_INCLUDE, L"127.9.9.9", L"255.0.0.0"), S_OK);
  check({{"127.0.0.1", "HTTP/1.0 200 OK"}});
  EXPECT_EQ(AddEntry(WM_AETYPE_INCLUDE, L"localhost", L"255.0.0.0"), E_INVALIDARG);
  EXPECT_EQ(AddEntry(static_cast<WM_AETYPE>(0), L"127.0.0.1", L"255.0.0.0"), E_INVALIDARG);
}

TEST_F(NetworkSinkTest, AClientThatNeverReadsIsDroppedAndTheOthersGetEverything) {
  RawClient stuck(port_);
  stuck.Send(Get());
  ASSERT_TRUE(WaitFor([&] { return Clients() == 1; }));
  RawClient reader(port_);
  reader.Send(Get());
  ASSERT_TRUE(WaitFor([&] { return Clients() == 2; }));
  const std::string header = "ASF header";
  Feed(&IWMWriterSink::OnHeader, header);
  // Far more than the socket buffers and the sink's 8 MiB a client hold, fed no faster than the
  // reading client takes it (as a live stream comes), until the one that never reads is gone.
  const std::string unit(64 * 1024, 'd');
  std::thread readerThread([&] { reader.ReadToClose(); });
  int units = 0;
  for (; units < 1024 && Clients() == 2; ++units) {
    Feed(&IWMWriterSink::OnDataUnit, unit);
    const size_t fed = unit.size() * static_cast<size_t>(units + 1);
    ASSERT_TRUE(WaitFor([&] { return reader.count() + 1024 * 1024 >= fed; }));
  }
  EXPECT_EQ(Clients(), 1u);  // the one that never read is gone
  ASSERT_EQ(sink_->OnEndWriting(), S_OK);
  readerThread.join();
  const std::string& got = reader.received();
  const size_t body = got.find("\r\n\r\n") + 4;
  EXPECT_EQ(got.size() - body, header.size() + unit.size() * units);
  EXPECT_EQ(got.compare(body, header.size(), header), 0);
}

TEST_F(NetworkSinkTest, AClientThatSendsNoRequestIsDroppedWhenItsTimeIsUp) {
  zel_control::SetClockScale(1000);
  RawClient silent(port_);
  ASSERT_TRUE(silent.connected());
  EXPECT_TRUE(silent.ReadToClose());
  EXPECT_TRUE(silent.received().empty());
  zel_control::ResetClock();
  EXPECT_EQ(Clients(), 0u);
}

TEST_F(NetworkSinkTest, OpenCloseAndTheSettings) {
  DWORD n = 0;
  EXPECT_EQ(sink_->GetMaximumClients(&n), S_OK);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(sink_->SetNetworkProtocol(WMT_PROTOCOL_HTTP), S_OK);
  DWORD port = 0;
  EXPECT_EQ(sink_->Open(&port), NS_E_ALREADY_CONNECTED);
  // A port that is taken.
  ATL::CComPtr<IWMWriterNetworkSink> other;
  ASSERT_EQ(WMCreateWriterNetworkSink(&other), S_OK);
  port = static_cast<DWORD>(port_);
  EXPECT_EQ(other->Open(&port), NS_E_PORT_IN_USE_HTTP);
  DWORD cch = 0;
  EXPECT_EQ(other->GetHostURL(nullptr, &cch), NS_E_NOT_CONNECTED);
  // After Close the port refuses connections.
  ASSERT_EQ(sink_->Close(), S_OK);
  RawClient refused(port_);
  EXPECT_FALSE(refused.connected());
  EXPECT_EQ(sink_->Close(), S_OK);
  ATL::CComQIPtr<IWMRegisterCallback> none(sink_);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
