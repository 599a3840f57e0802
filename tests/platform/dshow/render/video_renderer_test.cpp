// The "Video Renderer": what it presents and when, the frame it keeps, and its window state.
#include <chrono>
#include <cstring>
#include <thread>

#include "control/render.h"
#include "render_test_support.h"

namespace zel_test {
namespace {

// Plays scripted video into the renderer and reads back its kept frame, its count of presented
// frames and its window settings. Playback tests connect a source, run to completion and inspect
// the last frame; the pacing test instead moves a manual clock step by step. The window tests use
// the automation interfaces, partly through the graph manager and partly on the renderer itself,
// and mostly check that a value set is the value read back.
constexpr LONG kW = 16;
constexpr LONG kH = 8;

class VideoRendererTest : public RenderGraphTest {
 protected:
  // Returns void because the ASSERT macros require it; a failed ASSERT leaves this helper, not the
  // test that called it.
  void Build(SourceScript script) {
    source_ = MakeSource(std::move(script));
    renderer_ = Create(CLSID_VideoRenderer);
    Add(source_, L"Source");
    Add(renderer_, L"Video Renderer");
    ASSERT_EQ(S_OK, Connect(source_, renderer_));
  }
  ATL::CComPtr<IBaseFilter> source_, renderer_;
};

TEST_F(VideoRendererTest, LastFrameIsTheLastFrameSent) {
  // Both depths must survive unchanged: a 16-pixel row is 48 bytes at 24 bits and 64 at 32.
  for (WORD bits : {24, 32}) {
    SCOPED_TRACE(bits);
    TearDown();
    SetUp();
    Build(VideoScript(6, kW, kH, bits));
    ASSERT_GE(control_->Run(), 0);
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
    zel_control::VideoFrame frame;
    ASSERT_TRUE(zel_control::LastVideoFrame(renderer_, &frame));
    EXPECT_EQ(kW, frame.width);
    EXPECT_EQ(kH, frame.height);
    EXPECT_EQ(bits, frame.bitCount);
    EXPECT_EQ(FramePattern(5, FrameBytes(kW, kH, bits)), frame.bytes);
    // Frame 5 is the sixth and last, starting at 5 x 40 ms = 200 ms.
    EXPECT_EQ(5 * kFrame25fps, frame.startTime);
    EXPECT_EQ(6, frame.presented);
  }
}

TEST_F(VideoRendererTest, RefusesWhatItCannotShow) {
  ATL::CComPtr<IBaseFilter> renderer = Create(CLSID_VideoRenderer);
  Add(renderer, L"Video Renderer");
  struct Case {
    const char* name;
    std::function<void(CMediaType&)> spoil;
  };
  // Each case spoils one property of an otherwise acceptable RGB24 type. In the bit count case the
  // subtype still says RGB24 while the header says 32, so checking the subtype alone would not be
  // enough.
  const Case cases[] = {
      {"yuy2", [](CMediaType& mt) { mt.subtype = MEDIASUBTYPE_YUY2; }},
      {"videoinfo2", [](CMediaType& mt) { mt.formattype = FORMAT_VideoInfo2; }},
      {"bit count mismatch",
       [](CMediaType& mt) { reinterpret_cast<VIDEOINFOHEADER*>(mt.Format())->bmiHeader.biBitCount = 32; }},
      {"audio", [](CMediaType& mt) { mt.majortype = MEDIATYPE_Audio; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script is made anew in each pass, so one case's damage does not carry over to the next.
    SourceScript s = VideoScript(1, kW, kH);
    c.spoil(s.type);
    ATL::CComPtr<IBaseFilter> source = MakeSource(s);
    Add(source, L"Source");
    EXPECT_FALSE(SUCCEEDED(Connect(source, renderer)));
    // The renderer stays in the graph for all the cases, so only the refused source is taken out.
    graph_->RemoveFilter(source);
  }
  EXPECT_FALSE(zel_control::LastVideoFrame(renderer, nullptr));
}

// On the graph's clock each frame waits for its time; while paused the first frame is shown
// and nothing is presented.
TEST_F(VideoRendererTest, PresentsOnTheClockAndShowsTheFirstFrameWhilePaused) {
  Build(VideoScript(10, kW, kH));
  // An audio renderer in the graph provides the clock.
  ATL::CComPtr<IBaseFilter> clockFilter = Create(CLSID_DSoundRender);
  // This filter is left unconnected: it is here for its clock, not to play anything.
  Add(clockFilter, L"Default DirectSound Device");
  // Switched before Pause and Run, so that stream time moves only by the steps below.
  zel_control::SetClockManual(true);

  ASSERT_GE(control_->Pause(), 0);
  OAFilterState state;
  // The clock stands still: poll in real time until the first frame is cued.
  for (int i = 0; i < 5000 && control_->GetState(0, &state) != S_OK; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(S_OK, control_->GetState(0, &state));
  zel_control::VideoFrame frame;
  ASSERT_TRUE(zel_control::LastVideoFrame(renderer_, &frame));
  EXPECT_EQ(FramePattern(0, FrameBytes(kW, kH)), frame.bytes);
  // The cued frame can be read but is not counted until the graph runs.
  EXPECT_EQ(0, frame.presented);

  ASSERT_GE(control_->Run(), 0);
  // Stream time 0 lies 10 ms after Run; 55 ms later frames 0 (0 ms) and 1 (40 ms) are due.
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  zel_control::AdvanceClockMs(65);
  // Stream time is now 55 ms and frame 2 is due at 80 ms, so the streaming thread goes back to
  // waiting. Reading the count before it does could catch frame 1 still on its way.
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  ASSERT_TRUE(zel_control::LastVideoFrame(renderer_, &frame));
  EXPECT_EQ(2, frame.presented);
  EXPECT_EQ(FramePattern(1, FrameBytes(kW, kH)), frame.bytes);
  // Stream time becomes 95 ms: past frame 2 at 80 ms, short of frame 3 at 120 ms, hence a count of
  // three.
  zel_control::AdvanceClockMs(40);
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  ASSERT_TRUE(zel_control::LastVideoFrame(renderer_, &frame));
  EXPECT_EQ(3, frame.presented);
}

TEST_F(VideoRendererTest, WindowStateThroughTheGraph) {
  ATL::CComPtr<IBaseFilter> renderer = Create(CLSID_VideoRenderer);
  Add(renderer, L"Video Renderer");
  ATL::CComPtr<IVideoWindow> window;
  ATL::CComPtr<IBasicVideo> video;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)));
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&video)));
  LONG v = 0;
  // The graph manager offers both interfaces before any video is connected, but their calls fail
  // until the renderer has an input.
  EXPECT_EQ(VFW_E_NOT_CONNECTED, window->get_Width(&v));
  EXPECT_EQ(VFW_E_NOT_CONNECTED, video->get_VideoWidth(&v));

  ATL::CComPtr<IBaseFilter> source = MakeSource(VideoScript(2, 320, 240));
  Add(source, L"Source");
  ASSERT_EQ(S_OK, Connect(source, renderer));

  // A captioned window around the video.
  LONG l, t, w, h;
  ASSERT_EQ(S_OK, window->GetWindowPosition(&l, &t, &w, &h));
  // The window's frame and caption add 8 to the width and 27 to the height: 320 + 8 = 328 and 240
  // + 27 = 267.
  EXPECT_EQ(328, w);
  EXPECT_EQ(267, h);
  ASSERT_EQ(S_OK, video->GetVideoSize(&w, &h));
  EXPECT_EQ(320, w);
  EXPECT_EQ(240, h);
  REFTIME frameTime = 0;
  ASSERT_EQ(S_OK, video->get_AvgTimePerFrame(&frameTime));
  EXPECT_DOUBLE_EQ(0.04, frameTime);

  // Source rectangle: within the video only.
  ASSERT_EQ(S_OK, video->GetSourcePosition(&l, &t, &w, &h));
  EXPECT_EQ(320, w);
  EXPECT_EQ(S_OK, video->IsUsingDefaultSource());
  // One pixel wider than the video is already refused.
  EXPECT_EQ(E_INVALIDARG, video->put_SourceWidth(321));
  EXPECT_EQ(S_OK, video->SetSourcePosition(10, 10, 100, 50));
  EXPECT_EQ(S_FALSE, video->IsUsingDefaultSource());
  EXPECT_EQ(S_OK, video->get_SourceLeft(&v));
  EXPECT_EQ(10, v);

  // Destination rectangle: the client area until set.
  ASSERT_EQ(S_OK, video->GetDestinationPosition(&l, &t, &w, &h));
  EXPECT_EQ(320, w);
  EXPECT_EQ(240, h);
  ASSERT_EQ(S_OK, window->SetWindowPosition(0, 0, 648, 507));
  ASSERT_EQ(S_OK, video->GetDestinationPosition(&l, &t, &w, &h));
  // The destination follows the resized window: 648 - 8 = 640 and 507 - 27 = 480.
  EXPECT_EQ(640, w);
  EXPECT_EQ(480, h);
  EXPECT_EQ(S_OK, video->SetDestinationPosition(0, 60, 640, 360));
  EXPECT_EQ(S_FALSE, video->IsUsingDefaultDestination());
  EXPECT_EQ(E_INVALIDARG, video->put_DestinationHeight(0));

  // Owner, style and placement as zel makes the window a child of its own.
  ASSERT_EQ(S_OK, window->put_AutoShow(OAFALSE));
  ASSERT_EQ(S_OK, window->put_Owner(static_cast<OAHWND>(0x1234)));
  ASSERT_EQ(S_OK, window->put_WindowStyle(0x40000000));  // WS_CHILD
  ASSERT_EQ(S_OK, window->put_WindowState(SW_SHOWNORMAL));
  ASSERT_EQ(S_OK, window->put_Left(5));
  ASSERT_EQ(S_OK, window->put_Top(60));
  OAHWND owner = 0;
  ASSERT_EQ(S_OK, window->get_Owner(&owner));
  EXPECT_EQ(static_cast<OAHWND>(0x1234), owner);
  ASSERT_EQ(S_OK, window->get_WindowStyle(&v));
  EXPECT_EQ(0x40000000, v);
  ASSERT_EQ(S_OK, window->GetWindowPosition(&l, &t, &w, &h));
  EXPECT_EQ(5, l);
  EXPECT_EQ(60, t);
  // Moving the window by its left and top edges leaves the width set earlier alone.
  EXPECT_EQ(648, w);
  // The graph has not run in this test, so the window is visible because of put_WindowState, not
  // through auto-show.
  ASSERT_EQ(S_OK, window->get_Visible(&v));
  EXPECT_EQ(OATRUE, v);
  ASSERT_EQ(S_OK, window->put_FullScreenMode(OATRUE));
  ASSERT_EQ(S_OK, window->get_FullScreenMode(&v));
  EXPECT_EQ(OATRUE, v);
  EXPECT_EQ(E_INVALIDARG, window->put_WindowStyle(0x08000000));  // WS_DISABLED
  ASSERT_EQ(S_OK, window->put_Visible(OAFALSE));
  ASSERT_EQ(S_OK, window->get_WindowState(&v));
  // Visibility and window state are two views of one setting: hiding through put_Visible reads
  // back as SW_HIDE.
  EXPECT_EQ(SW_HIDE, v);
}

TEST_F(VideoRendererTest, AutoShowMakesTheWindowVisibleWhenPlaying) {
  Build(VideoScript(1, kW, kH));
  ATL::CComPtr<IVideoWindow> window;
  ASSERT_EQ(S_OK, renderer_->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)));
  // Starts as neither OAFALSE (0) nor OATRUE (-1), so a call that wrote nothing would be noticed.
  LONG v = 1;
  ASSERT_EQ(S_OK, window->get_Visible(&v));
  EXPECT_EQ(OAFALSE, v);
  ASSERT_GE(control_->Run(), 0);
  ASSERT_EQ(S_OK, window->get_Visible(&v));
  // The test never sets auto-show, so this also shows that it is on by default.
  EXPECT_EQ(OATRUE, v);
}

TEST_F(VideoRendererTest, CurrentImageIsHeaderAndBits) {
  Build(VideoScript(3, kW, kH));
  ATL::CComPtr<IBasicVideo> video;
  ASSERT_EQ(S_OK, renderer_->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&video)));
  LONG size = 0;
  // Before a frame has arrived even the size query fails; after the run, the same call with a null
  // buffer returns the size needed.
  EXPECT_EQ(E_UNEXPECTED, video->GetCurrentImage(&size, nullptr));
  ASSERT_GE(control_->Run(), 0);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
  ASSERT_EQ(S_OK, video->GetCurrentImage(&size, nullptr));
  const LONG bits = FrameBytes(kW, kH);
  // A 40-byte header plus 8 rows of 48 bytes makes 424, so the next call offers 423 and must be
  // refused.
  ASSERT_EQ(static_cast<LONG>(sizeof(BITMAPINFOHEADER)) + bits, size);
  std::vector<BYTE> image(static_cast<size_t>(size));
  LONG tooSmall = size - 1;
  EXPECT_EQ(E_OUTOFMEMORY, video->GetCurrentImage(&tooSmall, reinterpret_cast<LONG*>(image.data())));
  ASSERT_EQ(S_OK, video->GetCurrentImage(&size, reinterpret_cast<LONG*>(image.data())));
  BITMAPINFOHEADER header;
  std::memcpy(&header, image.data(), sizeof(header));
  EXPECT_EQ(kW, header.biWidth);
  EXPECT_EQ(kH, header.biHeight);
  EXPECT_EQ(24, header.biBitCount);
  // The pixels follow the header directly, and frame 2 is the last of the three.
  EXPECT_EQ(FramePattern(2, bits), std::vector<BYTE>(image.begin() + sizeof(header), image.end()));
}

}  // namespace
}  // namespace zel_test
