// Sinks of a playing movie, from Java: DSFiltergraph.connectSink with a network sink served to
// real HTTP clients on loopback (FFmpeg decodes the stream; raw clients see the client limit
// and the access lists) and with a file sink read back by FFmpeg, then removeSink and the graph
// playing on its own again. The queries of sink.WMNetSink answer for the one server.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/clock.h"
#include "control/registry.h"
#include "support/capture_stdout.inl"
#include "support/http_server.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/media_readback.h"
#include "support/stream_client.h"
#include "support/temp_dir.h"
#include "platform/wmf/profile_text.h"

namespace {

const char kSinks[] = "de/tavrino/zel/testing/SinkScenarios";
const char kExport[] = "de/tavrino/zel/testing/ExportScenarios";
const char kRecorder[] = "de/tavrino/zel/testing/EventRecorder";
const char kGraphSig[] = "(Lde/tavrino/zel/DSFiltergraph;";
constexpr int kBufferDelivery = 0x2;
constexpr int kAudioDelivery = 0x100;
constexpr int kKeepRenderers = 1;
constexpr int kLegacyFilters = 4;
constexpr int kVideoCompressors = 8;

const zel_test::VideoSpec kVideo{64, 48, 25, 25};
const zel_test::AudioSpec kAudio{44100, 2, 44100};

std::string Sig(const char* rest) { return std::string(kGraphSig) + rest; }


class MovieSink : public testing::Test {
 protected:
  void SetUp() override {
    zel_control::SetRegistryDirectory((dir / "registry").string());
    source = zel_test::WriteUncompressedAvi(dir.path(), "source.avi", kVideo, true, kAudio);
    ASSERT_TRUE(source.written) << source.error;
    Open();
  }
  void TearDown() override {
    zel_control::ResetClock();
    Close();
  }
  void Open() {
    jobject local = zel_test::CallStaticObject(kExport, "open", "(Ljava/lang/String;IZ)Lde/tavrino/zel/DSMovie;",
                                               zel_test::NewString(source.path.string()),
                                               kBufferDelivery | kAudioDelivery, JNI_TRUE);
    ASSERT_NE(nullptr, local);
    movie = zel_test::Env()->NewGlobalRef(local);
    zel_test::Env()->DeleteLocalRef(local);
  }
  void Close() {
    if (movie != nullptr) {
      zel_test::CallStaticVoid(kExport, "close", "(Lde/tavrino/zel/DSMovie;)V", movie);
      zel_test::Env()->DeleteGlobalRef(movie);
      movie = nullptr;
    }
  }

  int NetworkSink(int port, int maxClients, int flags = kKeepRenderers) {
    return zel_test::CallStaticInt(kSinks, "networkSink", Sig("IILjava/lang/String;I)I").c_str(), movie, port,
                                   maxClients, nullptr, flags);
  }
  // A file sink without an audio encoder.
  int FileSink(const std::string& target, const std::string& video, const std::string& mux,
               const std::string& writer, int flags) {
    return zel_test::CallStaticInt(
        kSinks, "fileSink",
        Sig("Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I)I").c_str(),
        movie, zel_test::NewString(target), zel_test::NewString("none"), zel_test::NewString(video),
        zel_test::NewString(mux), zel_test::NewString(writer), flags);
  }
  bool RemoveSink() { return zel_test::CallStaticBoolean(kSinks, "removeSink", Sig(")Z").c_str(), movie) == JNI_TRUE; }
  int Clients() { return zel_test::CallStaticInt(kSinks, "clientCount", Sig(")I").c_str(), movie); }
  std::string ClientAddress(int index) {
    auto s = static_cast<jstring>(
        zel_test::CallStaticObject(kSinks, "clientAddress", Sig("I)Ljava/lang/String;").c_str(), movie, index));
    return s == nullptr ? "(null)" : zel_test::ToUtf8(s);
  }
  bool AddEntry(int type, const char* address, const char* mask) {
    return zel_test::CallStaticBoolean(kSinks, "addAccessEntry", Sig("ILjava/lang/String;Ljava/lang/String;)Z").c_str(),
                                       movie, type, zel_test::NewString(address), zel_test::NewString(mask)) == JNI_TRUE;
  }
  static std::string Clsid(int category, const char* name) {
    return zel_test::ToUtf8(static_cast<jstring>(zel_test::CallStaticObject(
        kSinks, "clsidOf", "(ILjava/lang/String;)Ljava/lang/String;", category, zel_test::NewString(name))));
  }
  static std::vector<std::string> Events(int n, long timeoutMs) {
    return zel_test::StringList(
        zel_test::CallStaticObject(kExport, "events", "(IJ)Ljava/util/List;", n, jlong{timeoutMs}));
  }
  std::vector<std::string> Filters() {
    return zel_test::StringList(
        zel_test::CallStaticObject(kSinks, "filters", Sig(")Ljava/util/List;").c_str(), movie));
  }
  // The graph plays on its own: from 0, frames and audio reaching Java.
  void ExpectPlaysAgain() {
    zel_control::SetClockScale(1);
    auto result = static_cast<jintArray>(zel_test::CallStaticObject(
        kExport, "playsAgain", "(Lde/tavrino/zel/DSMovie;ZJ)[I", movie, JNI_TRUE, jlong{10000}));
    ASSERT_NE(nullptr, result);
    jint got[3] = {};
    zel_test::Env()->GetIntArrayRegion(result, 0, 3, got);
    EXPECT_EQ(0, got[0]) << "position before playing";
    EXPECT_GT(got[1], 0) << "a frame";
    EXPECT_GT(got[2], 0) << "audio bytes";
  }
  // Served clients wait for the stream; a refused one gets its answer and is closed.
  static std::string Answer(zel_test::RawClient& client) {
    client.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return zel_test::StatusOf(client.Read(12));
  }
  bool WaitForClients(int n) {
    return zel_test::WaitFor([&] { return Clients() == n; });
  }
  // The graph's filter names (Filters lists each with its address after it), sorted.
  std::vector<std::string> SortedFilters() {
    const std::vector<std::string> listed = Filters();
    std::vector<std::string> names;
    for (size_t i = 0; i < listed.size(); i += 2) names.push_back(listed[i]);
    std::sort(names.begin(), names.end());
    return names;
  }
  // The next graph event the listener gets waits for `gate`, which this thread then holds.
  static void Hold(jobject gate) {
    ASSERT_EQ(JNI_OK, zel_test::Env()->MonitorEnter(gate));
    zel_test::CallStaticVoid(kRecorder, "setGate", "(Ljava/lang/Object;)V", gate);
  }
  static bool EventThreadAtGate() {
    return zel_test::WaitFor([] { return zel_test::CallStaticBoolean(kRecorder, "isWaitingAtGate", "()Z") == JNI_TRUE; });
  }
  static void Release(jobject gate) {
    zel_test::CallStaticVoid(kRecorder, "setGate", "(Ljava/lang/Object;)V", nullptr);
    zel_test::Env()->MonitorExit(gate);
  }

  zel_test::TempDir dir;
  zel_test::MediaFile source;
  jobject movie = nullptr;
};

TEST_F(MovieSink, WithoutANetworkServerTheQueriesAnswerNothing) {
  EXPECT_EQ(-1, Clients());
  EXPECT_EQ("(null)", ClientAddress(0));
  EXPECT_FALSE(AddEntry(1, "127.0.0.1", "255.255.255.255"));
  EXPECT_FALSE(RemoveSink()) << "no sink";
  // A sink of no known type connects nothing; a descriptor of another class than its type
  // says is refused. Neither touches the graph.
  EXPECT_EQ(0, zel_test::CallStaticInt(kSinks, "relabelledSink", Sig("I)I").c_str(), movie, 2));
  EXPECT_EQ(static_cast<int>(E_INVALIDARG),
            zel_test::CallStaticInt(kSinks, "relabelledSink", Sig("I)I").c_str(), movie, 1));
  EXPECT_EQ(-1, Clients());
  EXPECT_FALSE(RemoveSink());
  ExpectPlaysAgain();
}

// The movie served live while it plays: FFmpeg decodes the stream a client gets, the client
// list follows the connections, and after removeSink the port is closed and the graph plays on
// its own again.
TEST_F(MovieSink, ANetworkSinkServesThePlayingMovieOverHttp) {
  const int port = zel_test::FreeLoopbackPort();
  ASSERT_GT(port, 0);
  // The kept renderer paces the stream by the clock, held here until the clients are in.
  zel_control::SetClockManual(true);
  ASSERT_EQ(0, NetworkSink(port, 5));
  EXPECT_EQ(0, Clients());

  zel_test::RawClient raw(port);
  ASSERT_TRUE(raw.connected());
  EXPECT_EQ("HTTP/1.0 200 OK", Answer(raw));
  ASSERT_TRUE(WaitForClients(1));
  EXPECT_EQ(std::to_string(static_cast<int>(raw.address())) + ":" + std::to_string(raw.port()), ClientAddress(0));
  EXPECT_EQ("(null)", ClientAddress(1));

  zel_test::DecodedStream got;
  std::thread decoder([&] { got = zel_test::DecodeStream("http://127.0.0.1:" + std::to_string(port) + "/"); });
  ASSERT_TRUE(WaitForClients(2));
  // The whole movie, a little faster than real time.
  zel_control::SetClockManual(false);
  zel_control::SetClockScale(4);
  decoder.join();
  EXPECT_TRUE(got.opened);
  EXPECT_EQ("asf", got.container);
  // The writer's own profile: Windows Media Video 8 at 320x240, 15 frames a second.
  EXPECT_EQ(AV_CODEC_ID_WMV2, got.codec);
  EXPECT_EQ(320, got.width);
  EXPECT_EQ(240, got.height);
  EXPECT_GE(got.frames, 10);
  EXPECT_TRUE(raw.ReadToClose()) << "the stream ended";

  EXPECT_TRUE(RemoveSink());
  EXPECT_EQ(-1, Clients()) << "the server is gone";
  zel_test::RawClient late(port);
  EXPECT_FALSE(late.connected()) << "the port is closed";
  // A second removal finds the stream sources still recorded and puts the rendering back again.
  EXPECT_TRUE(RemoveSink());
  ExpectPlaysAgain();
}

TEST_F(MovieSink, TheClientLimitRefusesOneClientMore) {
  for (int limit : {1, 5}) {
    SCOPED_TRACE(limit);
    const int port = zel_test::FreeLoopbackPort();
    zel_control::SetClockManual(true);
    ASSERT_EQ(0, NetworkSink(port, limit));
    std::vector<std::unique_ptr<zel_test::RawClient>> served;
    for (int i = 0; i < limit; ++i) {
      served.push_back(std::make_unique<zel_test::RawClient>(port));
      EXPECT_EQ("HTTP/1.0 200 OK", Answer(*served.back()));
    }
    ASSERT_TRUE(WaitForClients(limit));
    zel_test::RawClient refused(port);
    EXPECT_EQ("HTTP/1.0 503 Service Unavailable", Answer(refused));
    EXPECT_EQ(limit, Clients());
    EXPECT_TRUE(RemoveSink());
    zel_control::SetClockManual(false);
  }
}

TEST_F(MovieSink, TheAccessListsRefuseAndDropClients) {
  const int port = zel_test::FreeLoopbackPort();
  zel_control::SetClockManual(true);
  ASSERT_EQ(0, NetworkSink(port, 5));
  zel_test::RawClient early(port);
  EXPECT_EQ("HTTP/1.0 200 OK", Answer(early));
  ASSERT_TRUE(WaitForClients(1));
  struct Case {
    const char* name;
    int type;  // odd include, even exclude, negative: both lists emptied
    const char* address;
    const char* mask;
    const char* from;  // the next client's address
    const char* status;
  };
  const Case cases[] = {
      {"deny loopback", 2, "127.0.0.1", "255.255.255.255", "127.0.0.1", "HTTP/1.0 403 Forbidden"},
      {"cleared", -1, "none", "none", "127.0.0.1", "HTTP/1.0 200 OK"},
      {"allow only 127.0.0.2: others refused", 1, "127.0.0.2", "255.255.255.255", "127.0.0.1",
       "HTTP/1.0 403 Forbidden"},
      {"allow only 127.0.0.2: that one served", 1, "127.0.0.2", "255.255.255.255", "127.0.0.2", "HTTP/1.0 200 OK"},
  };
  std::vector<std::unique_ptr<zel_test::RawClient>> clients;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(AddEntry(c.type, c.address, c.mask));
    clients.push_back(std::make_unique<zel_test::RawClient>(port, c.from));
    ASSERT_TRUE(clients.back()->connected());
    EXPECT_EQ(c.status, Answer(*clients.back()));
  }
  // The client served before the deny entry was dropped by it; under the include list only the
  // 127.0.0.2 client is left.
  EXPECT_TRUE(early.ReadToClose());
  ASSERT_TRUE(WaitForClients(1));
  const std::string address = ClientAddress(0);
  EXPECT_EQ(std::to_string(static_cast<int>(clients.back()->address())), address.substr(0, address.find(':')));
  EXPECT_TRUE(RemoveSink());
  EXPECT_FALSE(AddEntry(1, "127.0.0.1", "255.255.255.255")) << "no server";
}

// A file sink turns the graph into an export: the file read back by FFmpeg, 104 and 105 at its
// end, and the graph playing on its own afterwards, ready for the next sink.
TEST_F(MovieSink, AFileSinkWritesTheFileAndEndsAsAnExport) {
  const std::string mjpeg = Clsid(kVideoCompressors, "MJPEG Compressor");
  const std::string aviMux = Clsid(kLegacyFilters, "AVI Mux");
  const std::string fileWriter = Clsid(kLegacyFilters, "File writer");
  const std::string asfWriter = Clsid(kLegacyFilters, "WM ASF Writer");
  for (const std::string* clsid : {&mjpeg, &aviMux, &fileWriter, &asfWriter}) ASSERT_NE("none", *clsid);
  struct Case {
    const char* name;
    const char* target;
    std::string video, mux, writer;
    int flags;
    const char* container;
    AVCodecID videoCodec, audioCodec;
  };
  const Case cases[] = {
      {"AVI through a compressor", "mjpeg.avi", mjpeg, aviMux, fileWriter, 0, "avi", AV_CODEC_ID_MJPEG,
       AV_CODEC_ID_PCM_S16LE},
      {"AVI with the renderers kept", "kept.avi", "none", aviMux, fileWriter, kKeepRenderers, "avi",
       AV_CODEC_ID_RAWVIDEO, AV_CODEC_ID_PCM_S16LE},
      {"the ASF writer alone", "alone.wmv", "none", asfWriter, "none", 0, "asf", AV_CODEC_ID_WMV2,
       AV_CODEC_ID_WMAV2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One graph takes the sinks one after another; each case counts its own events.
    zel_control::SetClockScale(20);
    zel_test::CallStaticVoid("de/tavrino/zel/testing/EventRecorder", "install", "()V");
    const std::filesystem::path target = dir / c.target;
    ASSERT_EQ(0, FileSink(target.string(), c.video, c.mux, c.writer, c.flags));
    Events(2, 20000);
    // The restore before 105 brings nothing more.
    EXPECT_EQ((std::vector<std::string>{"0:104", "0:105"}), Events(3, 300));
    ExpectPlaysAgain();
    zel_test::MediaContents got;
    ASSERT_TRUE(zel_test::ReadBack(target.string(), &got));
    EXPECT_EQ(c.container, got.container);
    EXPECT_EQ(c.videoCodec, got.video);
    EXPECT_EQ(c.audioCodec, got.audio);
    EXPECT_GT(got.decodedFrames, 0);
    EXPECT_GE(got.decodedSamples, kAudio.samples - 2 * 2048);
    // The file is complete and the graph its own again: a removal only puts the rendering back.
    EXPECT_TRUE(RemoveSink());
    ExpectPlaysAgain();
  }
}

// 105 tells Java that the file sink's graph plays its file again: a listener that acts on it
// finds the playback graph back, at its start, while the event thread is still in that call.
TEST_F(MovieSink, TheFileSinksLastEventFindsThePlaybackGraphBack) {
  const std::string aviMux = Clsid(kLegacyFilters, "AVI Mux");
  const std::string fileWriter = Clsid(kLegacyFilters, "File writer");
  const std::vector<std::string> playback = SortedFilters();
  zel_test::CallStaticVoid(kRecorder, "install", "()V");
  jobject gate = zel_test::NewObject("java/lang/Object", "()V");
  Hold(gate);
  ASSERT_EQ(0, FileSink((dir / "held.avi").string(), "none", aviMux, fileWriter, 0));
  ASSERT_TRUE(EventThreadAtGate()) << "104";
  // Let go of 104, the event thread waits its four seconds on the stopped clock; then 105 waits.
  zel_control::SetClockManual(true);
  Release(gate);
  EXPECT_EQ(std::vector<std::string>{"0:104"}, Events(1, 5000));
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  Hold(gate);
  zel_control::AdvanceClockMs(4000);
  ASSERT_TRUE(EventThreadAtGate()) << "105";
  EXPECT_EQ(playback, SortedFilters());
  EXPECT_EQ(0, zel_test::CallInt(movie, "getTime", "()I"));
  Release(gate);
  EXPECT_EQ((std::vector<std::string>{"0:104", "0:105"}), Events(2, 5000));
  zel_control::SetClockManual(false);
  ExpectPlaysAgain();
}

// A push to the test's own publishing point: the credentials go to the server of the URL when
// it asks, nothing prints them, and the point receives a stream FFmpeg decodes. A point that
// cannot be reached costs no more than its failure; one that never answers, 30 s of clock.
TEST_F(MovieSink, ANetworkSinkPushesToAPublishingPoint) {
  zel_test::HttpServer server(dir.path());
  ASSERT_TRUE(server.started());
  server.Publish("point", "zel point", "pusher", "s3cret");
  // A user-info part of the URL is no password to send, and not to be shown either.
  const std::string url = "http://someone:hidden@127.0.0.1:" + std::to_string(server.port()) + "/point";
  int result = -1;
  const std::string printed = zel_test::CaptureStdout([&] {
    result = zel_test::CallStaticInt(kSinks, "pushSink", Sig("Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I").c_str(),
                                     movie, zel_test::NewString(url), zel_test::NewString("pusher"),
                                     zel_test::NewString("s3cret"));
  });
  EXPECT_EQ(0, result);
  EXPECT_EQ(std::string::npos, printed.find("s3cret")) << printed;
  EXPECT_EQ(std::string::npos, printed.find("hidden")) << printed;
  EXPECT_NE(std::string::npos, printed.find("127.0.0.1")) << printed;
  EXPECT_EQ(static_cast<int>(E_FAIL), Clients()) << "a push has no clients";
  ASSERT_TRUE(zel_test::WaitFor([&] { return !server.Published("point").empty(); }));
  // The set-up unanswered, then with the credentials ("pusher:s3cret" in Basic).
  const std::vector<std::string> authorizations = server.Authorizations();
  ASSERT_GE(authorizations.size(), 2u);
  EXPECT_EQ("", authorizations[0]);
  EXPECT_EQ("Basic cHVzaGVyOnMzY3JldA==", authorizations[1]);
  const std::filesystem::path pushed = dir / "pushed.asf";
  std::ofstream(pushed, std::ios::binary) << server.Published("point");
  const zel_test::DecodedStream got = zel_test::DecodeStream(pushed.string());
  EXPECT_TRUE(got.opened);
  EXPECT_EQ(AV_CODEC_ID_WMV2, got.codec);
  EXPECT_GT(got.frames, 0);
  EXPECT_TRUE(RemoveSink());
  EXPECT_EQ(-1, Clients());

  // A closed port fails at once, a silent server after the 30 s of clock; either way Java gets
  // S_OK and the sink can be taken away.
  const int closedPort = zel_test::FreeLoopbackPort();
  const zel_test::SilentLoopbackServer silent;
  ASSERT_GT(silent.port(), 0);
  struct Case {
    const char* name;
    int port;
    bool waits;
  } cases[] = {{"closed port", closedPort, false}, {"silent server", silent.port(), true}};
  zel_control::SetClockScale(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t start = zel_control::ClockNowMs();
    EXPECT_EQ(0, zel_test::CallStaticInt(kSinks, "pushSink",
                                         Sig("Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I").c_str(), movie,
                                         zel_test::NewString("http://127.0.0.1:" + std::to_string(c.port) + "/point"),
                                         zel_test::NewString("pusher"), zel_test::NewString("s3cret")));
    const int64_t waited = zel_control::ClockNowMs() - start;
    if (c.waits) {
      EXPECT_GE(waited, 30000);
    } else {
      EXPECT_LT(waited, 30000);
    }
    EXPECT_TRUE(RemoveSink());
  }
}

}  // namespace


namespace {

// Where a file sink takes its streams, by its flags: before the renderers (0; the grabber's
// callback is cleared, so Java gets no frames meanwhile), through tees that keep the renderers
// (1; Java's frames go on while the file is written) or at the source (4; the streams as the
// splitter gives them, so an MJPEG file goes into the new file without a decoder). The event
// thread is held at 104, when the file is complete and the graph not yet restored: the last
// frame Java can fetch then tells what reached the grabber during the sink.
TEST_F(MovieSink, AFileSinkTakesItsStreamsWhereItsFlagsSay) {
  zel_test::VideoSpec numbered = kVideo;
  numbered.numbered = true;
  const zel_test::MediaFile plain = zel_test::WriteUncompressedAvi(dir.path(), "numbered.avi", numbered, true, kAudio);
  const zel_test::MediaFile mjpeg =
      zel_test::WriteCompressed(dir.path(), "mjpeg.avi", "avi", "mjpeg", "pcm_s16le", kVideo, kAudio);
  ASSERT_TRUE(plain.written) << plain.error;
  ASSERT_TRUE(mjpeg.written) << mjpeg.error;
  const std::string aviMux = Clsid(kLegacyFilters, "AVI Mux");
  const std::string fileWriter = Clsid(kLegacyFilters, "File writer");
  struct Case {
    const char* name;
    const zel_test::MediaFile* source;
    int flags;
    AVCodecID videoCodec;
    int lastFrameMeanwhile;  // the number of the frame Java fetches at 104; -2: none past the first
  };
  const Case cases[] = {
      {"before the renderers", &plain, 0, AV_CODEC_ID_RAWVIDEO, -2},
      {"renderers kept", &plain, kKeepRenderers, AV_CODEC_ID_RAWVIDEO, kVideo.frames - 1},
      {"at the source", &mjpeg, 4, AV_CODEC_ID_MJPEG, -2},
  };
  JNIEnv* env = zel_test::Env();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Close();
    source = *c.source;
    Open();
    // Paused, and Java has taken whatever frame the movie left for it: quiet for 20 ms.
    ASSERT_EQ(0, zel_test::CallInt(movie, "play", "(F)I", 0.0f));
    jbyteArray frame = env->NewByteArray(kVideo.width * kVideo.height * 3);
    for (int quiet = 0, i = 0; quiet < 10 && i < 1000; ++i) {
      quiet = zel_test::CallInt(movie, "fillBuffer", "([B)I", frame) == 0 ? quiet + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    jobject gate = zel_test::NewObject("java/lang/Object", "()V");
    Hold(gate);
    const std::filesystem::path target = dir / (std::string("flags") + std::to_string(c.flags) + ".avi");
    ASSERT_EQ(0, FileSink(target.string(), "none", aviMux, fileWriter, c.flags));
    ASSERT_TRUE(EventThreadAtGate()) << "104";
    const int fetched = zel_test::CallInt(movie, "fillBuffer", "([B)I", frame);
    int number = -2;
    if (fetched > 0) {
      std::vector<uint8_t> bgr(static_cast<size_t>(env->GetArrayLength(frame)));
      env->GetByteArrayRegion(frame, 0, static_cast<jsize>(bgr.size()), reinterpret_cast<jbyte*>(bgr.data()));
      number = zel_test::FrameNumberOf(bgr.data(), kVideo.width, kVideo.height, kVideo.width * 3);
    }
    if (c.lastFrameMeanwhile >= 0) {
      EXPECT_EQ(c.lastFrameMeanwhile, number) << "fillBuffer answered " << fetched;
    } else {
      EXPECT_LE(number, 0) << "a frame reached Java while the grabber fed the sink";
    }
    zel_control::SetClockManual(true);
    Release(gate);
    EXPECT_EQ(std::vector<std::string>{"0:104"}, Events(1, 5000));
    ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
    zel_control::AdvanceClockMs(4000);
    EXPECT_EQ((std::vector<std::string>{"0:104", "0:105"}), Events(2, 5000));
    zel_control::SetClockManual(false);
    zel_test::MediaContents got;
    ASSERT_TRUE(zel_test::ReadBack(target.string(), &got));
    EXPECT_EQ("avi", got.container);
    EXPECT_EQ(c.videoCodec, got.video);
    EXPECT_EQ(AV_CODEC_ID_PCM_S16LE, got.audio);
    zel_test::MediaContents original;
    ASSERT_TRUE(zel_test::ReadBack(c.source->path.string(), &original));
    EXPECT_EQ(kVideo.frames, got.decodedFrames);
    EXPECT_EQ(original.decodedSamples, got.decodedSamples);
    ExpectPlaysAgain();
    env->DeleteLocalRef(frame);
  }
}

}  // namespace

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A network sink streams as the profile Java gives says: the codec and size of its video
// stream, or no video at all for a profile of sound alone; the profile text is read whole.
TEST_F(MovieSink, ANetworkSinkStreamsAsItsProfileSays) {
  zel_test::VideoProfile video;
  video.fourcc = L"WMV1";
  video.width = 96;
  video.height = 64;
  zel_test::AudioProfile audio;
  struct Case {
    const char* name;
    std::wstring profile;
    AVCodecID codec;
    int width, height;
  };
  const Case cases[] = {
      {"video and sound", zel_test::ProfileXml(&video, &audio), AV_CODEC_ID_WMV1, 96, 64},
      {"sound alone", zel_test::ProfileXml(nullptr, &audio), AV_CODEC_ID_NONE, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.profile.size(), 260u);
    const int port = zel_test::FreeLoopbackPort();
    zel_control::SetClockManual(true);
    ASSERT_EQ(0, zel_test::CallStaticInt(kSinks, "networkSink", Sig("IILjava/lang/String;I)I").c_str(), movie, port, 5,
                                         zel_test::NewString(Narrow(c.profile)), kKeepRenderers));
    zel_test::DecodedStream got;
    std::thread decoder([&] { got = zel_test::DecodeStream("http://127.0.0.1:" + std::to_string(port) + "/"); });
    ASSERT_TRUE(WaitForClients(1));
    zel_control::SetClockManual(false);
    zel_control::SetClockScale(4);
    decoder.join();
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(c.codec, got.codec);
    EXPECT_EQ(c.width, got.width);
    EXPECT_EQ(c.height, got.height);
    EXPECT_EQ(AV_CODEC_ID_WMAV2, got.audio);
    EXPECT_TRUE(RemoveSink());
    ExpectPlaysAgain();
  }
}

}  // namespace
