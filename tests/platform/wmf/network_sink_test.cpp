// The writer's network sink: an HTTP server on loopback whose clients get the ASF writer's live
// stream (FFmpeg's HTTP client and ASF demuxer decode it), within a client limit and the access
// lists, and which lets go of clients that misbehave without holding up the others.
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
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "control/clock.h"
#include "live_stream.h"
#include "wmf/network_sink.h"
#include "support/temp_dir.h"

namespace {

using zel_test::kPatience;
using zel_test::RawClient;
using zel_test::StatusOf;
using zel_test::WaitFor;
using zel_test::WriterGraph;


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
  void Feed(HRESULT (IWMWriterSink::*call)(INSSBuffer*), const std::string& bytes) {
    zel_test::FeedSink(sink_, call, bytes);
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

TEST_F(NetworkSinkTest, FFmpegDecodesTheWritersLiveStreamFromTheHostUrl) {
  WriterGraph writer;
  ASSERT_NO_FATAL_FAILURE(writer.Build(12));
  ASSERT_EQ(writer.advanced->RemoveSink(nullptr), S_OK);  // no file: the network only
  ASSERT_EQ(writer.advanced->AddSink(sink_), S_OK);

  wchar_t url[64];
  DWORD length = 64;
  ASSERT_EQ(sink_->GetHostURL(url, &length), S_OK);
  const std::wstring wide(url);
  EXPECT_EQ(wide, L"http://127.0.0.1:" + std::to_wstring(port_) + L"/");
  zel_test::DecodedStream got;
  std::thread client([&] { got = zel_test::DecodeStream(std::string(wide.begin(), wide.end())); });
  // The client is in before the stream starts, so it sees all of it.
  ASSERT_TRUE(WaitFor([&] { return Clients() == 1; }));
  EXPECT_TRUE(writer.Play());
  client.join();
  EXPECT_TRUE(got.opened);
  EXPECT_EQ(got.container, "asf");
  EXPECT_EQ(got.codec, AV_CODEC_ID_WMV2);
  EXPECT_EQ(got.width, 32);
  EXPECT_EQ(got.height, 16);
  EXPECT_EQ(got.frames, 12);
  EXPECT_TRUE(WaitFor([&] { return Clients() == 0; }));  // the end of writing ends the connection
}

// With its file output kept and two network sinks added, the writer feeds all three.
TEST_F(NetworkSinkTest, TheFileAndSeveralSinksAtOnce) {
  WriterGraph writer;
  ASSERT_NO_FATAL_FAILURE(writer.Build(12));
  zel_test::TempDir dir;
  const std::filesystem::path file = dir.path() / "beside.wmv";
  ASSERT_EQ(ATL::CComQIPtr<IFileSinkFilter>(writer.writer)->SetFileName(file.wstring().c_str(), nullptr), S_OK);
  ATL::CComPtr<IWMWriterNetworkSink> second;
  ASSERT_EQ(WMCreateWriterNetworkSink(&second), S_OK);
  DWORD secondPort = 0;
  ASSERT_EQ(second->Open(&secondPort), S_OK);
  ASSERT_EQ(writer.advanced->AddSink(sink_), S_OK);
  ASSERT_EQ(writer.advanced->AddSink(second), S_OK);
  EXPECT_EQ(writer.advanced->AddSink(second), E_INVALIDARG);  // once each
  DWORD sinks = 0;
  ASSERT_EQ(writer.advanced->GetSinkCount(&sinks), S_OK);
  EXPECT_EQ(sinks, 2u);
  zel_test::DecodedStream got[2];
  const int ports[2] = {port_, static_cast<int>(secondPort)};
  std::thread clients[2];
  for (int i = 0; i < 2; ++i) {
    clients[i] = std::thread(
        [&got, &ports, i] { got[i] = zel_test::DecodeStream("http://127.0.0.1:" + std::to_string(ports[i]) + "/"); });
  }
  DWORD n = 0;
  ASSERT_TRUE(WaitFor([&] { return Clients() == 1 && SUCCEEDED(ATL::CComQIPtr<IWMClientConnections>(second)->GetClientCount(&n)) && n == 1; }));
  EXPECT_TRUE(writer.Play());
  for (auto& c : clients) c.join();
  second->Close();
  for (const auto& g : got) {
    EXPECT_EQ(g.codec, AV_CODEC_ID_WMV2);
    EXPECT_EQ(g.frames, 12);
  }
  const zel_test::DecodedStream fromFile = zel_test::DecodeStream(file.string());
  EXPECT_EQ(fromFile.codec, AV_CODEC_ID_WMV2);
  EXPECT_EQ(fromFile.frames, 12);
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

  // The listening address is a setting: a sink opened on 127.0.0.2 is not reached on 127.0.0.1.
  EXPECT_FALSE(zel_platform::SetNetworkSinkListenAddress("localhost"));
  ASSERT_TRUE(zel_platform::SetNetworkSinkListenAddress("127.0.0.2"));
  port = 0;
  ASSERT_EQ(other->Open(&port), S_OK);
  ASSERT_TRUE(zel_platform::SetNetworkSinkListenAddress("127.0.0.1"));
  wchar_t url[64];
  cch = 64;
  ASSERT_EQ(other->GetHostURL(url, &cch), S_OK);
  EXPECT_EQ(std::wstring(url), L"http://127.0.0.2:" + std::to_wstring(port) + L"/");
  EXPECT_FALSE(RawClient(static_cast<int>(port)).connected());
  other->Close();
}

}  // namespace
