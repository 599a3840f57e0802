// A network sink on the graphs of live sources, driven on a graph object without a Java VM (so
// that the sanitizer builds see the server's threads): a capture-style graph whose smart tee
// leaves its "Capture" output free, and a digital-TV-style graph with its tables filter. The
// sink takes the tee's free output, marks the source live, and its removal takes the capture
// branch away and shows the preview again.
#include <gtest/gtest.h>

#include <dshow.h>
#include <servprov.h>
#include <uuids.h>
#include <wmsdk.h>

#include <string>

#include "control/clock.h"
#include "graph/filtergraph.h"
#include "output/wm_server.h"
#include "support/filter_helpers.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

class LiveGraph : public CDSFiltergraph {
 public:
  explicit LiveGraph(int graphKind) { kind = graphKind; }
  IGraphBuilder* builder() { return graphBuilder; }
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
  // capture graph builder leaves a capture graph.
  void Build(int kind) {
    graph = new LiveGraph(kind);
    ASSERT_EQ(S_OK, graph->createGraphBuilder());
    IGraphBuilder* g = graph->builder();
    const zel_test::MediaFile clip = zel_test::WriteUncompressedAvi(dir.path(), "clip.avi", {64, 48, 25, 25}, false);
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

}  // namespace
