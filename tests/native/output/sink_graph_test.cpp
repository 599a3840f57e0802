// A network sink on the graphs of live sources, driven on a graph object without a Java VM (so
// that the sanitizer builds see the server's threads): a capture-style graph whose smart tee
// leaves its "Capture" output free, and a digital-TV-style graph with its tables filter. The
// sink takes the tee's free output, marks the source live, and its removal takes the capture
// branch away and shows the preview again. On a media-file graph, the end of the stream that
// the event thread handles while a sink is removed leaves the rewiring alone. A tee a sink
// cannot put in, and an audio grabber its stream cannot reach, leave nothing behind. A
// publishing point that stops reading the pushed stream holds the teardown only briefly.
#include <gtest/gtest.h>

#include <dshow.h>
#include <servprov.h>
#include <uuids.h>
#include <wmsdk.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/clock.h"
#include "control/dshow.h"
#include "graph/debug.h"
#include "graph/filtergraph.h"
#include "kinds/movie/movie.h"
#include "output/wm_server.h"
#include "wmf/push_sink.h"
#include "base/renbase.h"
#include "platform/dshow/render/render_test_support.h"
#include "support/bad_publishing_point.h"
#include "support/capture_stdout.inl"
#include "support/stream_client.h"
#include "support/filter_helpers.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

class LiveGraph : public CDSFiltergraph {
 public:
  explicit LiveGraph(int graphKind) { kind = graphKind; }
  IGraphBuilder* builder() { return graphBuilder; }
  IBaseFilter* upstream(bool video) const { return video ? videoUpstream : audioUpstream; }
};

bool Has(IGraphBuilder* graph, const WCHAR* name) {
  ATL::CComPtr<IBaseFilter> f;
  return SUCCEEDED(graph->FindFilterByName(name, &f)) && f != nullptr;
}

ATL::CComPtr<IPin> PinNamed(IBaseFilter* filter, const WCHAR* name) {
  ATL::CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  for (ATL::CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_INFO info = {};
    pin->QueryPinInfo(&info);
    if (info.pFilter != nullptr) info.pFilter->Release();
    if (std::wstring(info.achName) == name) return pin;
  }
  return nullptr;
}

bool Connected(IPin* pin) {
  ATL::CComPtr<IPin> peer;
  return pin != nullptr && SUCCEEDED(pin->ConnectedTo(&peer));
}

class LiveSink : public testing::Test {
 protected:
  // The graph object initialises COM on this thread itself.
  void TearDown() override {
    if (graph != nullptr) {
      graph->teardown();
      delete graph;
    }
    zel_control::ResetClock();
  }

  // The clip's video through a "Smart Tee": "Preview" rendered, "Capture" left free, as the
  // capture graph builder leaves a capture graph. The clip lasts `frames` at 25 a second, paced by
  // the preview.
  void Build(int kind, int frames = 25) {
    graph = new LiveGraph(kind);
    ASSERT_EQ(S_OK, graph->createGraphBuilder());
    IGraphBuilder* g = graph->builder();
    const zel_test::MediaFile clip = zel_test::WriteUncompressedAvi(dir.path(), "clip.avi", {64, 48, 25, frames}, false);
    ASSERT_TRUE(clip.written) << clip.error;
    ASSERT_EQ(S_OK, g->RenderFile(clip.path.wstring().c_str(), nullptr));
    ATL::CComPtr<IBaseFilter> renderer;
    ASSERT_EQ(S_OK, g->FindFilterByName(L"Video Renderer", &renderer));
    ATL::CComPtr<IPin> video;
    ASSERT_EQ(S_OK, zel_test::NthPin(renderer, PINDIR_INPUT)->ConnectedTo(&video));
    ASSERT_EQ(S_OK, g->RemoveFilter(renderer));
    tee = zel_test::CreateFilter(CLSID_SmartTee);
    ASSERT_EQ(S_OK, g->AddFilter(tee, L"Smart Tee"));
    ASSERT_EQ(S_OK, g->Connect(video, PinNamed(tee, L"Input")));
    ASSERT_EQ(S_OK, g->Render(PinNamed(tee, L"Preview")));
    ASSERT_TRUE(Has(g, L"Video Renderer"));
    ASSERT_EQ(S_OK, graph->createControlInterfaces());
  }

  zel_test::TempDir dir;
  LiveGraph* graph = nullptr;
  ATL::CComPtr<IBaseFilter> tee;
};

TEST_F(LiveSink, ALiveGraphServesItsCaptureOutputAndGetsItsPreviewBack) {
  struct Case {
    const char* name;
    int kind;
  };
  for (const Case& c : {Case{"capture", kGraphCapture}, Case{"DV camcorder", kGraphDVCam}}) {
    SCOPED_TRACE(c.name);
    Build(c.kind);
    IGraphBuilder* g = graph->builder();
    ASSERT_EQ(S_OK, graph->connectNetworkSink(0, 0, L"", L"none", 0, 5, L"", L""));
    // The tee's free output feeds the writer; what hung behind the tee went.
    EXPECT_TRUE(Connected(PinNamed(tee, L"Capture")));
    EXPECT_FALSE(Has(g, L"Video Renderer"));
    ATL::CComPtr<IBaseFilter> writer;
    ASSERT_EQ(S_OK, g->FindFilterByName(L"WM ASF Writer", &writer));
    ATL::CComQIPtr<IServiceProvider> services(writer);
    ATL::CComPtr<IWMWriterAdvanced2> advanced;
    ASSERT_EQ(S_OK, services->QueryService(__uuidof(IWMWriterAdvanced2), __uuidof(IWMWriterAdvanced2),
                                           reinterpret_cast<void**>(&advanced)));
    BOOL live = FALSE;
    DWORD tolerance = 0;
    EXPECT_EQ(S_OK, advanced->IsRealTime(&live));
    EXPECT_EQ(S_OK, advanced->GetSyncTolerance(&tolerance));
    EXPECT_TRUE(live);
    EXPECT_EQ(500u, tolerance);
    DWORD sinks = 0;
    EXPECT_EQ(S_OK, advanced->GetSinkCount(&sinks));
    EXPECT_EQ(1u, sinks) << "the network output alone";
    EXPECT_EQ(0, WMServerClientCount());

    EXPECT_EQ(S_OK, graph->removeSink());
    EXPECT_EQ(-1, WMServerClientCount()) << "the server is closed";
    EXPECT_FALSE(Connected(PinNamed(tee, L"Capture")));
    EXPECT_FALSE(Has(g, L"WM ASF Writer"));
    EXPECT_TRUE(Connected(PinNamed(tee, L"Preview")));
    EXPECT_TRUE(Has(g, L"Video Renderer"));
    graph->teardown();
    delete graph;
    graph = nullptr;
    tee.Release();
  }
}

// There is one server in the process: a second network sink closes the first one's port before
// it opens its own, and the removal closes the second.
TEST_F(LiveSink, ASecondNetworkSinkClosesTheFirstServer) {
  Build(kGraphCapture);
  const int first = zel_test::FreeLoopbackPort();
  ASSERT_EQ(S_OK, graph->connectNetworkSink(0, first, L"", L"none", 0, 5, L"", L""));
  EXPECT_TRUE(zel_test::RawClient(first).connected());
  const int second = zel_test::FreeLoopbackPort();
  ASSERT_EQ(S_OK, graph->connectNetworkSink(0, second, L"", L"none", 0, 5, L"", L""));
  EXPECT_FALSE(zel_test::RawClient(first).connected()) << "the first server still listens";
  EXPECT_TRUE(zel_test::RawClient(second).connected());
  EXPECT_EQ(0, WMServerClientCount());
  EXPECT_EQ(S_OK, graph->removeSink());
  EXPECT_FALSE(zel_test::RawClient(second).connected());
  EXPECT_EQ(-1, WMServerClientCount());
}

// The client count follows a client in and out again. The film outlasts the test: at its end
// the server lets its clients go, and on a loaded machine a client served just before that end
// would be counted too briefly to be seen.
TEST_F(LiveSink, TheClientCountFollowsAClientInAndOut) {
  Build(kGraphCapture, 500);
  const int port = zel_test::FreeLoopbackPort();
  ASSERT_EQ(S_OK, graph->connectNetworkSink(0, port, L"", L"none", 0, 5, L"", L""));
  EXPECT_EQ(0, WMServerClientCount());
  {
    zel_test::RawClient client(port);
    ASSERT_TRUE(client.connected());
    client.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(zel_test::WaitFor([] { return WMServerClientCount() == 1; }));
  }
  EXPECT_TRUE(zel_test::WaitFor([] { return WMServerClientCount() == 0; })) << "a client that left is still counted";
  EXPECT_EQ(S_OK, graph->removeSink());
}

// A publishing point that takes the connection and never answers: the push gives up after its
// 30 s of clock and says so, and the graph runs on without the sink's output.
TEST_F(LiveSink, APushToASilentServerTimesOutAndTheGraphRunsOn) {
  Build(kGraphCapture);
  const zel_test::SilentLoopbackServer silent;
  ASSERT_GT(silent.port(), 0);
  const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(silent.port()) + L"/point";
  const int level = GetDebugLevel();
  SetDebugLevel(1);
  zel_control::SetClockScale(1000);
  const int64_t start = zel_control::ClockNowMs();
  HRESULT hr = E_UNEXPECTED;
  const std::string printed = zel_test::CaptureStdout(
      [&] { hr = graph->connectNetworkSink(1, -1, url.c_str(), L"none", 0, 5, L"pusher", L"s3cret"); });
  SetDebugLevel(level);
  EXPECT_EQ(S_OK, hr);
  EXPECT_GE(zel_control::ClockNowMs() - start, 30000);
  EXPECT_NE(std::string::npos, printed.find("Timed out while trying to connect to the server")) << printed;
  EXPECT_EQ(std::string::npos, printed.find("s3cret")) << printed;
  ATL::CComQIPtr<IMediaControl> control(graph->builder());
  OAFilterState state = State_Stopped;
  control->GetState(1000, &state);
  EXPECT_EQ(State_Running, state);
  EXPECT_EQ(S_OK, graph->removeSink());
}

TEST_F(LiveSink, ADigitalTvGraphLosesItsTablesFilterAndAServerGoesWithItsGraph) {
  Build(kGraphBDA);
  IGraphBuilder* g = graph->builder();
  ATL::CComPtr<IBaseFilter> tables = zel_test::CreateFilter(CLSID_NullRenderer);
  ASSERT_EQ(S_OK, g->AddFilter(tables, L"MPEG-2 Sections and Tables"));
  ASSERT_EQ(S_OK, graph->connectNetworkSink(0, 0, L"", L"none", 0, 5, L"", L""));
  EXPECT_FALSE(Has(g, L"MPEG-2 Sections and Tables"));
  EXPECT_EQ(0, WMServerClientCount());
  // Another graph's teardown leaves the server alone; its own graph's takes it along.
  LiveGraph other(kGraphMovie);
  ASSERT_EQ(S_OK, other.createGraphBuilder());
  other.teardown();
  EXPECT_EQ(0, WMServerClientCount());
  graph->teardown();
  EXPECT_EQ(-1, WMServerClientCount());
  delete graph;
  graph = nullptr;
}

// A publishing point that takes the pushed stream and then stops reading it (and so never
// answers its end) holds the graph's teardown only for the push sink's drain time of platform
// clock, not for the minute a server has to answer.
TEST_F(LiveSink, APublishingPointThatStopsReadingHoldsTheTeardownOnlyForTheDrainTime) {
  Build(kGraphCapture);
  zel_test::BadPoint point(zel_test::BadPoint::Stream::kStopsReading);
  ASSERT_TRUE(point.ok());
  const std::string url = point.Url();
  ASSERT_EQ(S_OK, graph->connectNetworkSink(1, -1, std::wstring(url.begin(), url.end()).c_str(), L"none", 0, 5,
                                            L"", L""));
  ASSERT_TRUE(zel_test::WaitFor([&] { return point.streamTaken(); }));

  // Fast enough that the drain time passes in a tenth of a second, slow enough that the rest
  // of the teardown stays far below the minute a held stop would take.
  zel_control::SetClockScale(50);
  const int64_t start = zel_control::ClockNowMs();
  graph->teardown();
  const int64_t took = zel_control::ClockNowMs() - start;
  EXPECT_GE(took, zel_platform::PushSink::kDrainMs);
  EXPECT_LT(took, zel_platform::PushSink::kAnswerMs);
  EXPECT_EQ(-1, WMServerClientCount());
  delete graph;
  graph = nullptr;
}

// A media file played as Java plays it: frames through the grabber, audio through the audio
// grabber, recue at the end (the graph stands paused at its start).
class MovieGraph : public CDSMovie {
 public:
  IGraphBuilder* builder() { return graphBuilder; }
  IMediaEvent* events() { return mediaEvent; }
  void setFrameRateUnknown(bool unknown) { frameRateUnknown = unknown; }
};

constexpr int kBufferDelivery = 0x2;
constexpr int kAudioDelivery = 0x100;
constexpr int kNoAutoRun = 0x200;
constexpr int kKeepRenderers = 1;
constexpr int kEventPassMs = 100;

// The filter a connected pin of the filter leads to, by name; empty when that pin is free.
std::wstring PeerOf(IGraphBuilder* graph, const WCHAR* filter, PIN_DIRECTION direction) {
  ATL::CComPtr<IBaseFilter> f;
  if (FAILED(graph->FindFilterByName(filter, &f)) || f == nullptr) return L"(no filter)";
  ATL::CComPtr<IPin> pin = zel_test::NthPin(f, direction);
  ATL::CComPtr<IPin> peer;
  if (pin == nullptr || FAILED(pin->ConnectedTo(&peer)) || peer == nullptr) return L"";
  PIN_INFO info = {};
  if (FAILED(peer->QueryPinInfo(&info)) || info.pFilter == nullptr) return L"(no owner)";
  FILTER_INFO filterInfo = {};
  info.pFilter->QueryFilterInfo(&filterInfo);
  info.pFilter->Release();
  if (filterInfo.pGraph != nullptr) filterInfo.pGraph->Release();
  return filterInfo.achName;
}

class SinkRemoval : public testing::Test {
 protected:
  void TearDown() override {
    zel_control::SetGraphStateHook(nullptr);
    zel_control::ResetClock();
    if (movie != nullptr) {
      movie->teardown();
      delete movie;
    }
  }
  // One pass of the event thread, asleep on the stopped clock: woken, and back asleep.
  static void StepEventThread() {
    const int asleep = zel_control::ClockSleepers();
    EXPECT_GE(asleep, 1) << "the event thread waits for its next pass";
    zel_control::AdvanceClockMs(kEventPassMs);
    EXPECT_TRUE(zel_control::WaitForClockSleepers(asleep)) << "the pass ended";
  }

  zel_test::TempDir dir;
  MovieGraph* movie = nullptr;
};

// The movie ends while its network sink is taken away: the end of the stream waits in the queue
// (the event thread sleeps on the stopped clock) until the removal has stopped the graph; then
// the event thread gets its pass, before the removal rewires anything. The graph must come back
// as it was, twice, without the event thread pausing or seeking it meanwhile.
TEST_F(SinkRemoval, AnEndOfStreamHandledMeanwhileLeavesTheRewiringAlone) {
  const zel_test::MediaFile clip =
      zel_test::WriteUncompressedAvi(dir.path(), "movie.avi", {64, 48, 25, 25}, true, {44100, 2, 44100});
  ASSERT_TRUE(clip.written) << clip.error;
  zel_control::SetClockManual(true);
  movie = new MovieGraph();
  ASSERT_EQ(S_OK, movie->createGraphBuilder());
  ASSERT_GE(movie->buildMovieGraph(clip.path.wstring().c_str(), kBufferDelivery | kAudioDelivery | kNoAutoRun), 0);
  IGraphBuilder* g = movie->builder();
  ASSERT_EQ(L"Null Renderer", PeerOf(g, L"Grabber", PINDIR_OUTPUT));
  ASSERT_EQ(L"AudioNull", PeerOf(g, L"SndGrabber", PINDIR_OUTPUT));
  // The kept audio renderer's tee stays where the sink put it, and the audio goes through it.
  std::vector<std::wstring> restored = zel_test::FilterNames(g);
  restored.push_back(L"Audio Tee");
  std::sort(restored.begin(), restored.end());
  // Unclocked, the movie runs to its end whatever the clock does.
  ATL::CComQIPtr<IMediaFilter> unclocked(g);
  ASSERT_EQ(S_OK, unclocked->SetSyncSource(nullptr));
  ASSERT_EQ(0, movie->startGraph());
  ASSERT_EQ(S_OK, movie->connectNetworkSink(0, 0, L"", L"none", kKeepRenderers, 5, L"", L""));
  ASSERT_TRUE(zel_test::WaitFor([&] {
    LONG code = 0;
    return SUCCEEDED(movie->events()->WaitForCompletion(0, &code)) && code == EC_COMPLETE;
  }));
  ASSERT_GE(zel_control::PendingGraphEvents(g), 1) << "the end waits for the event thread";

  const std::thread::id me = std::this_thread::get_id();
  std::mutex seenLock;
  std::vector<int> othersChanges;  // seenLock: the states other threads put the graph in
  bool stepped = false;
  zel_control::SetGraphStateHook([&](IUnknown*, int state) {
    if (std::this_thread::get_id() != me) {
      std::lock_guard<std::mutex> hold(seenLock);
      othersChanges.push_back(state);
    } else if (state == State_Stopped && !stepped) {
      stepped = true;
      StepEventThread();
    }
  });
  for (int removal : {1, 2}) {
    SCOPED_TRACE(removal);
    stepped = false;
    EXPECT_EQ(S_OK, movie->removeSink());
    EXPECT_TRUE(stepped);
    EXPECT_EQ(restored, zel_test::FilterNames(g));
    EXPECT_EQ(L"Null Renderer", PeerOf(g, L"Grabber", PINDIR_OUTPUT));
    EXPECT_EQ(L"AudioNull", PeerOf(g, L"SndGrabber", PINDIR_OUTPUT));
  }
  zel_control::SetGraphStateHook(nullptr);
  EXPECT_EQ(std::vector<int>{}, othersChanges) << "the event thread changed the graph's state";
  // The end of the stream went with the removal: the next pass finds nothing to act on.
  StepEventThread();
  EXPECT_EQ(0, zel_control::PendingGraphEvents(g));
  ATL::CComQIPtr<IMediaControl> control(g);
  OAFilterState state = State_Stopped;
  control->GetState(0, &state);  // paused, perhaps still cueing on the stopped clock
  EXPECT_EQ(State_Paused, state);
  EXPECT_EQ(0, movie->getTime());
}

// A renderer that takes any stream straight from its source but none through a tee, so a sink
// that keeps the renderers cannot put its tee in.
class TeeShyRenderer : public CBaseRenderer {
 public:
  explicit TeeShyRenderer(HRESULT* hr) : CBaseRenderer(GUID_NULL, NAME("tee-shy renderer"), nullptr, hr) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
  HRESULT CompleteConnect(IPin* peer) override {
    PIN_INFO info = {};
    CLSID clsid = GUID_NULL;
    if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter != nullptr) {
      info.pFilter->GetClassID(&clsid);
      info.pFilter->Release();
    }
    return IsEqualGUID(clsid, CLSID_InfTee) ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
  }
};

// {5A1B2C3D-0000-4000-8000-7E57501CE0AA}: a stream type no registered filter takes.
const GUID kUnrenderableType = {0x5a1b2c3d, 0x0000, 0x4000, {0x80, 0x00, 0x7e, 0x57, 0x50, 0x1c, 0xe0, 0xaa}};

// A source of that type feeding a tee-shy renderer added under name.
void AddUnrenderableChain(IGraphBuilder* g, const WCHAR* name, ATL::CComPtr<IBaseFilter>& renderer) {
  zel_test::SourceScript script;
  script.type.InitMediaType();
  script.type.SetType(&kUnrenderableType);
  script.count = 1;
  script.sampleBytes = 16;
  script.fill = [](int) { return std::vector<BYTE>(16); };
  ATL::CComPtr<IBaseFilter> source = zel_test::MakeSource(std::move(script));
  HRESULT hr = S_OK;
  auto* shy = new TeeShyRenderer(&hr);
  shy->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&renderer));
  ASSERT_EQ(S_OK, g->AddFilter(source, L"Source"));
  ASSERT_EQ(S_OK, g->AddFilter(renderer, name));
  ASSERT_EQ(S_OK, g->ConnectDirect(zel_test::NthPin(source, PINDIR_OUTPUT), zel_test::NthPin(renderer, PINDIR_INPUT),
                                   nullptr));
}

// A sink that keeps the renderers and cannot put its tee in leaves the graph as it was: no
// tee, the renderer fed again, no pin and no upstream for the sink to rewire later.
TEST(SinkTee, ATeeThatCannotBePutInLeavesTheGraphAsItWas) {
  struct Case {
    const WCHAR* renderer;
    bool video;
  } cases[] = {{L"Video Renderer", true}, {L"Video Mixing Renderer 9", true}, {L"Audio Renderer", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.renderer, c.renderer + wcslen(c.renderer)));
    LiveGraph graph(kGraphMovie);
    ASSERT_EQ(S_OK, graph.createGraphBuilder());
    IGraphBuilder* g = graph.builder();
    ATL::CComPtr<IBaseFilter> renderer;
    ASSERT_NO_FATAL_FAILURE(AddUnrenderableChain(g, c.renderer, renderer));
    const std::vector<std::wstring> before = zel_test::FilterNames(g);

    ATL::CComPtr<IPin> pin;
    if (c.video) {
      graph.getVideoSourcePinForSink(&pin, true);
    } else {
      graph.getAudioSourcePinForSink(&pin, true);
    }
    EXPECT_EQ(pin, nullptr);
    EXPECT_EQ(zel_test::FilterNames(g), before);
    EXPECT_TRUE(Connected(zel_test::NthPin(renderer, PINDIR_INPUT)));
    EXPECT_EQ(graph.upstream(c.video), nullptr);
    graph.teardown();
  }
}

// An audio grabber that its stream cannot reach leaves no null renderer of its own behind to
// take the next stream the graph renders.
TEST(SinkTee, AnAudioGrabberThatCannotBeFedLeavesNoNullRendererBehind) {
  LiveGraph graph(kGraphMovie);
  ASSERT_EQ(S_OK, graph.createGraphBuilder());
  IGraphBuilder* g = graph.builder();
  ATL::CComPtr<IBaseFilter> renderer;
  ASSERT_NO_FATAL_FAILURE(AddUnrenderableChain(g, L"Audio Renderer", renderer));
  graph.buildAudioGrabber();
  EXPECT_TRUE(Has(g, L"SndGrabber"));  // the attempt was made
  EXPECT_FALSE(Has(g, L"AudioNull"));
  graph.teardown();
}

}  // namespace

namespace {

std::wstring ClsidText(REFCLSID clsid) {
  WCHAR text[40] = {};
  StringFromGUID2(clsid, text, 40);
  return text;
}

// An Ogg file needs the frame rate its source does not tell: the file sink refuses before it
// adds anything, and leaves the movie stopped at its start. Other names are no Ogg file.
TEST_F(SinkRemoval, AFileSinkRefusesAnOggFileOfAMovieWithoutFrameRate) {
  const zel_test::MediaFile clip =
      zel_test::WriteUncompressedAvi(dir.path(), "movie.avi", {64, 48, 25, 25}, true, {44100, 2, 44100});
  ASSERT_TRUE(clip.written) << clip.error;
  movie = new MovieGraph();
  ASSERT_EQ(S_OK, movie->createGraphBuilder());
  ASSERT_GE(movie->buildMovieGraph(clip.path.wstring().c_str(), kBufferDelivery | kAudioDelivery | kNoAutoRun), 0);
  ASSERT_EQ(0, movie->startGraph());
  movie->setTime(400);
  ASSERT_TRUE(zel_test::WaitFor([&] { return movie->getTime() >= 400; }));
  movie->setFrameRateUnknown(true);
  IGraphBuilder* g = movie->builder();
  const std::vector<std::wstring> before = zel_test::FilterNames(g);
  const std::wstring mux = ClsidText(CLSID_AviDest);
  const std::wstring writer = ClsidText(CLSID_FileWriter);
  for (const char* name : {"out.ogg", "OUT.OGG"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path target = dir / name;
    EXPECT_EQ(E_FAIL, movie->connectFileSink(L"none", L"none", mux.c_str(), writer.c_str(), target.wstring().c_str(), 0));
    EXPECT_EQ(before, zel_test::FilterNames(g));
    ATL::CComQIPtr<IMediaControl> control(g);
    OAFilterState state = State_Running;
    control->GetState(0, &state);
    EXPECT_EQ(State_Stopped, state);
    EXPECT_EQ(0, movie->getTime());
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(E_FAIL, movie->removeSink()) << "no sink to remove";
  }
}

}  // namespace
