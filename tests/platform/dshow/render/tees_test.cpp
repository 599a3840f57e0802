// The "Infinite Pin Tee" and the "Smart Tee": every output gets the stream.
#include "control/render.h"
#include "render_test_support.h"

namespace zel_test {
namespace {

// Connects a source to a tee and the tee to several sinks, runs the stream to completion, then
// compares what the sinks received. Video renderers report their last frame and a count, while
// sample grabbers record each sample with its bytes and time. The tee's input is connected before
// its outputs, an order that one test checks by breaking it.
constexpr LONG kW = 8;
constexpr LONG kH = 4;

std::wstring PinName(IPin* pin) {
  PIN_INFO info{};
  pin->QueryPinInfo(&info);
  // QueryPinInfo returns the filter with a reference added, which has to be released here or each
  // name lookup would keep the tee alive.
  if (info.pFilter != nullptr) info.pFilter->Release();
  return info.achName;
}

class TeeTest : public RenderGraphTest {};

TEST_F(TeeTest, InfiniteTeeFeedsEveryOutputAndKeepsOneFree) {
  ATL::CComPtr<IBaseFilter> source = MakeSource(VideoScript(5, kW, kH));
  ATL::CComPtr<IBaseFilter> tee = Create(CLSID_InfTee);
  ATL::CComPtr<IBaseFilter> first = Create(CLSID_VideoRenderer);
  ATL::CComPtr<IBaseFilter> second = Create(CLSID_VideoRenderer);
  Add(source, L"Source");
  Add(tee, L"Video Tee");
  Add(first, L"Video Renderer");
  Add(second, L"Video Renderer 2");
  ASSERT_EQ(S_OK, Connect(source, tee));
  ASSERT_EQ(L"Output1", PinName(Pin(tee, PINDIR_OUTPUT, 0)));
  // Only one output exists at first. Connecting Output1 makes Output2 appear, and connecting that
  // one makes a third, so one pin is free each time.
  EXPECT_EQ(nullptr, Pin(tee, PINDIR_OUTPUT, 1).p);
  ASSERT_EQ(S_OK, Connect(tee, first, 0));
  ATL::CComPtr<IPin> spare = Pin(tee, PINDIR_OUTPUT, 1);
  ASSERT_NE(nullptr, spare.p);
  EXPECT_EQ(L"Output2", PinName(spare));
  ASSERT_EQ(S_OK, Connect(tee, second, 1));
  ATL::CComPtr<IPin> third = Pin(tee, PINDIR_OUTPUT, 2);
  ASSERT_NE(nullptr, third.p);
  ATL::CComPtr<IPin> peer;
  EXPECT_EQ(VFW_E_NOT_CONNECTED, third->ConnectedTo(&peer));

  ASSERT_GE(control_->Run(), 0);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
  for (IBaseFilter* r : {first.p, second.p}) {
    zel_control::VideoFrame frame;
    ASSERT_TRUE(zel_control::LastVideoFrame(r, &frame));
    // Five frames numbered 0 to 4: the count shows that none was dropped, and the kept frame is
    // number 4, starting at 4 x 40 ms = 160 ms.
    EXPECT_EQ(5, frame.presented);
    EXPECT_EQ(FramePattern(4, FrameBytes(kW, kH)), frame.bytes);
    EXPECT_EQ(4 * kFrame25fps, frame.startTime);
  }
}

TEST_F(TeeTest, TeeOutputsNeedTheInputFirst) {
  ATL::CComPtr<IBaseFilter> tee = Create(CLSID_InfTee);
  ATL::CComPtr<IBaseFilter> renderer = Create(CLSID_NullRenderer);
  Add(tee, L"Tee");
  Add(renderer, L"Null Renderer");
  // Nothing feeds the tee, so its output must refuse even a null renderer, which elsewhere accepts
  // both video and PCM.
  EXPECT_FALSE(SUCCEEDED(Connect(tee, renderer)));
}

// Capture gets the samples with their times; Preview gets untimed copies of the same bytes.
TEST_F(TeeTest, SmartTeeCaptureKeepsTimesPreviewHasNone) {
  ATL::CComPtr<IBaseFilter> source = MakeSource(VideoScript(5, kW, kH));
  ATL::CComPtr<IBaseFilter> tee = Create(CLSID_SmartTee);
  Add(source, L"Source");
  Add(tee, L"Smart Tee");
  ASSERT_EQ(L"Capture", PinName(Pin(tee, PINDIR_OUTPUT, 0)));
  ASSERT_EQ(L"Preview", PinName(Pin(tee, PINDIR_OUTPUT, 1)));
  ASSERT_EQ(S_OK, Connect(source, tee));

  ATL::CComPtr<RecordingCallback> seen[2];
  // The index picks both the tee output and the recorder: 0 is Capture, 1 is Preview.
  for (int i = 0; i < 2; ++i) {
    ATL::CComPtr<IBaseFilter> grabber = Create(CLSID_SampleGrabber);
    ATL::CComPtr<IBaseFilter> sink = Create(CLSID_NullRenderer);
    ATL::CComPtr<ISampleGrabber> sg;
    ASSERT_EQ(S_OK, grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&sg)));
    seen[i].Attach(new RecordingCallback);
    // Mode 0 delivers the media sample itself, so the recorder can tell a sample without a time
    // from one at time zero; mode 1 passes only a number.
    ASSERT_EQ(S_OK, sg->SetCallback(seen[i], 0));
    Add(grabber, i == 0 ? L"Capture Grabber" : L"Preview Grabber");
    Add(sink, i == 0 ? L"Capture Sink" : L"Preview Sink");
    ASSERT_EQ(S_OK, Connect(tee, grabber, i));
    ASSERT_EQ(S_OK, Connect(grabber, sink));
  }
  ASSERT_GE(control_->Run(), 0);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE));

  auto capture = seen[0]->Calls();
  auto preview = seen[1]->Calls();
  ASSERT_EQ(5u, capture.size());
  ASSERT_EQ(5u, preview.size());
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(capture[i].timed);
    // At 25 frames a second, frame 3 is expected at 0.12 s.
    EXPECT_DOUBLE_EQ(i * 0.04, capture[i].time);
    EXPECT_FALSE(preview[i].timed);
    EXPECT_EQ(FramePattern(i, FrameBytes(kW, kH)), preview[i].bytes);
    EXPECT_EQ(capture[i].bytes, preview[i].bytes);
  }
}

}  // namespace
}  // namespace zel_test
