// Seeking through the renderers, the grabber and the tees reaches the source, as the graph
// manager's duration and seek calls need.
#include "render_test_support.h"

namespace zel_test {
namespace {

// Builds filter chains behind a scripted source and sends seek calls in at the far end. The source
// and the test share one Seeking record: its duration must come back through the chain, and a
// requested position must land in it. The graph is never run, so the calls depend only on the
// connections. The last test covers a branch where the call must be refused.
constexpr LONGLONG kDuration = 123456789;

class SeekingTest : public RenderGraphTest {};

TEST_F(SeekingTest, DurationAndPositionTravelUpstream) {
  struct Case {
    const char* name;
    bool audio;
    std::vector<CLSID> chain;  // after the source; each into the next through its first free pins
  };
  const Case cases[] = {
      {"null renderer", false, {CLSID_NullRenderer}},
      {"grabber then null renderer", false, {CLSID_SampleGrabber, CLSID_NullRenderer}},
      {"video renderer", false, {CLSID_VideoRenderer}},
      {"audio renderer", true, {CLSID_DSoundRender}},
      {"infinite tee then null renderer", false, {CLSID_InfTee, CLSID_NullRenderer}},
      {"smart tee capture then null renderer", false, {CLSID_SmartTee, CLSID_NullRenderer}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh graph for each case keeps the previous chain's filters from answering the next
    // duration query.
    TearDown();
    SetUp();
    SourceScript script = c.audio ? PcmScript(1, 10) : VideoScript(1, 4, 4);
    script.seeking = std::make_shared<SourceScript::Seeking>();
    script.seeking->duration = kDuration;
    // This second reference to the record lets the test read what the source stored, after the
    // script itself has been handed over.
    auto seeking = script.seeking;
    ATL::CComPtr<IBaseFilter> previous = MakeSource(script);
    Add(previous, L"Source");
    int n = 0;
    for (const CLSID& clsid : c.chain) {
      ATL::CComPtr<IBaseFilter> next = Create(clsid);
      Add(next, (L"F" + std::to_wstring(n++)).c_str());
      ASSERT_EQ(S_OK, Connect(previous, next));
      // Moves the upstream end along: the grabber case connects source to F0, then F0 to F1.
      previous = next;
    }
    ATL::CComPtr<IMediaSeeking> graphSeeking;
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&graphSeeking)));
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, graphSeeking->GetDuration(&duration));
    EXPECT_EQ(kDuration, duration);
    // In 100 ns units this is 5 s, inside the duration of about 12.3 s.
    LONGLONG position = 50000000;
    ASSERT_GE(graphSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), 0);
    EXPECT_EQ(50000000, seeking->lastPosition.load());
  }
}

// The preview branch of a smart tee carries untimed copies: there is no position to seek.
TEST_F(SeekingTest, SmartTeePreviewDoesNotSeek) {
  SourceScript script = VideoScript(1, 4, 4);
  script.seeking = std::make_shared<SourceScript::Seeking>();
  script.seeking->duration = kDuration;
  ATL::CComPtr<IBaseFilter> source = MakeSource(script);
  ATL::CComPtr<IBaseFilter> tee = Create(CLSID_SmartTee);
  ATL::CComPtr<IBaseFilter> renderer = Create(CLSID_NullRenderer);
  Add(source, L"Source");
  Add(tee, L"Smart Tee");
  Add(renderer, L"Null Renderer");
  ASSERT_EQ(S_OK, Connect(source, tee));
  // Output 1 is the Preview pin; output 0 is Capture.
  ASSERT_EQ(S_OK, Connect(tee, renderer, 1));
  ATL::CComPtr<IMediaSeeking> rendererSeeking;
  // The renderer offers the interface even on this branch; only the call made through it is
  // refused.
  ASSERT_EQ(S_OK, renderer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&rendererSeeking)));
  LONGLONG duration = 0;
  EXPECT_EQ(E_NOTIMPL, rendererSeeking->GetDuration(&duration));
}

}  // namespace
}  // namespace zel_test
