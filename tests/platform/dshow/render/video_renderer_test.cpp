// The "Video Renderer": what it presents and when, the frame it keeps, its window state and
// the platform window behind it.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "control/desktop.h"
#include "control/render.h"
#include "render_test_support.h"
#include "support/test_window.h"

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
  Add(clockFilter, L"Default DirectSound Device");
  zel_control::SetClockManual(true);

  // The clock stands still: the first frame is cued all the same.
  ASSERT_TRUE(PauseAndAwaitCue());
  zel_control::VideoFrame frame;
  ASSERT_TRUE(zel_control::LastVideoFrame(renderer_, &frame));
  EXPECT_EQ(FramePattern(0, FrameBytes(kW, kH)), frame.bytes);
  EXPECT_EQ(0, frame.presented);

  ASSERT_GE(control_->Run(), 0);
  // Stream time 0 lies 10 ms after Run; 55 ms later frames 0 (0 ms) and 1 (40 ms) are due.
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  zel_control::AdvanceClockMs(65);
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  ASSERT_TRUE(zel_control::LastVideoFrame(renderer_, &frame));
  EXPECT_EQ(2, frame.presented);
  EXPECT_EQ(FramePattern(1, FrameBytes(kW, kH)), frame.bytes);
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

// ---- The platform window behind the renderer ------------------------------------------------

constexpr wchar_t kRendererClass[] = L"VideoRenderer";

// The renderer windows alive now.
std::vector<HWND> RendererWindows() {
  std::vector<HWND> out;
  for (const zel_control::WindowInfo& w : zel_control::Windows()) {
    if (w.className == kRendererClass) out.push_back(w.hwnd);
  }
  return out;
}

// The one renderer window that is not among `before`; null unless there is exactly one.
HWND NewRendererWindow(const std::vector<HWND>& before) {
  HWND found = nullptr;
  for (HWND h : RendererWindows()) {
    if (std::find(before.begin(), before.end(), h) != before.end()) continue;
    if (found != nullptr) return nullptr;
    found = h;
  }
  return found;
}

zel_control::WindowInfo Info(HWND h) {
  zel_control::WindowInfo info;
  EXPECT_TRUE(zel_control::Window(h, &info));
  return info;
}

// A visible top-level window of the test's own, as the Java side would give zel.
HWND MakeOwner(int x, int y, int width, int height) {
  return zel_test::MakeTestWindow(L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width, height);
}

class VideoRendererWindowTest : public VideoRendererTest {
 protected:
  void SetUp() override {
    VideoRendererTest::SetUp();
    before_ = RendererWindows();
  }
  void TearDown() override {
    window_ = nullptr;
    video_ = nullptr;
    renderer_ = nullptr;
    source_ = nullptr;
    VideoRendererTest::TearDown();
    for (HWND h : owners_) DestroyWindow(h);
    owners_.clear();
  }
  // Builds the graph and finds the renderer's window and interfaces.
  void BuildWindow(SourceScript script) {
    Build(std::move(script));
    hwnd_ = NewRendererWindow(before_);
    ASSERT_NE(nullptr, hwnd_);
    ASSERT_EQ(S_OK, renderer_->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window_)));
    ASSERT_EQ(S_OK, renderer_->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&video_)));
  }
  HWND Owner(int x, int y, int width, int height) {
    HWND h = MakeOwner(x, y, width, height);
    EXPECT_NE(nullptr, h);
    owners_.push_back(h);
    return h;
  }
  // What zel does to show the video in a window of its own (placement: left, top, width, height).
  void MakeChildOf(HWND owner, RECT placement) {
    ASSERT_EQ(S_OK, window_->put_AutoShow(OAFALSE));
    ASSERT_EQ(S_OK, window_->put_Owner(reinterpret_cast<OAHWND>(owner)));
    ASSERT_EQ(S_OK, window_->put_WindowStyle(WS_CHILD));
    ASSERT_EQ(S_OK, window_->put_WindowState(SW_SHOWNORMAL));
    ASSERT_EQ(S_OK, window_->SetWindowPosition(placement.left, placement.top, placement.right, placement.bottom));
  }
  std::vector<HWND> before_;
  std::vector<HWND> owners_;
  HWND hwnd_ = nullptr;
  ATL::CComPtr<IVideoWindow> window_;
  ATL::CComPtr<IBasicVideo> video_;
};

// One window per renderer, made hidden with it on a thread of its own and destroyed with it,
// whichever thread lets the filter go and whatever became of its owner.
TEST_F(VideoRendererWindowTest, TheWindowLivesExactlyAsLongAsTheFilter) {
  struct Case {
    const char* name;
    bool releaseElsewhere;  // the last reference goes on another thread
    bool ownerDestroyed;    // the owner, with the renderer's window as its child, goes first
  };
  const Case cases[] = {
      {"released where made", false, false},
      {"released on another thread", true, false},
      {"owner destroyed first", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<HWND> before = RendererWindows();
    ATL::CComPtr<IBaseFilter> renderer = Create(CLSID_VideoRenderer);
    ASSERT_NE(nullptr, renderer);
    const HWND h = NewRendererWindow(before);
    ASSERT_NE(nullptr, h);
    const zel_control::WindowInfo made = Info(h);
    EXPECT_EQ(L"Video Renderer", made.title);
    EXPECT_FALSE(made.visible);
    EXPECT_EQ(0u, made.style & WS_VISIBLE);
    EXPECT_EQ(nullptr, made.parent);
    EXPECT_NE(GetCurrentThreadId(), made.threadId);  // the window thread, which takes its messages

    Add(renderer, L"Video Renderer");
    ATL::CComPtr<IBaseFilter> source = MakeSource(VideoScript(1, kW, kH));
    Add(source, L"Source");
    ASSERT_EQ(S_OK, Connect(source, renderer));
    ATL::CComPtr<IVideoWindow> window;
    ASSERT_EQ(S_OK, renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)));
    HWND owner = MakeOwner(0, 0, 200, 100);
    ASSERT_NE(nullptr, owner);
    ASSERT_EQ(S_OK, window->put_Owner(reinterpret_cast<OAHWND>(owner)));
    ASSERT_EQ(S_OK, window->put_WindowState(SW_SHOWNORMAL));
    EXPECT_EQ(owner, Info(h).parent);
    zel_control::WindowInfo ignored;
    if (c.ownerDestroyed) {
      ASSERT_TRUE(DestroyWindow(owner));
      owner = nullptr;
      EXPECT_FALSE(zel_control::Window(h, &ignored));  // a child goes with its parent
    }
    // The renderer keeps answering on a window that is gone.
    EXPECT_EQ(S_OK, window->SetWindowPosition(1, 2, 30, 40));
    window = nullptr;
    graph_->RemoveFilter(renderer);
    graph_->RemoveFilter(source);
    source = nullptr;
    if (c.releaseElsewhere) {
      IBaseFilter* raw = renderer.Detach();
      std::thread([raw] { raw->Release(); }).join();
    } else {
      renderer = nullptr;
    }
    EXPECT_FALSE(zel_control::Window(h, &ignored));
    EXPECT_EQ(before, RendererWindows());
    if (owner != nullptr) {
      EXPECT_TRUE(zel_control::Window(owner, &ignored));  // the owner is not the renderer's to destroy
      DestroyWindow(owner);
    }
  }
}

// zel's child-window mode: owner, style, state and placement land on the window itself.
TEST_F(VideoRendererWindowTest, OwnerStyleAndPlacementAreTheWindows) {
  BuildWindow(VideoScript(1, 64, 48));
  // Connection sizes the captioned window round the video.
  zel_control::WindowInfo info = Info(hwnd_);
  EXPECT_EQ(64 + 8, info.screenRect.right - info.screenRect.left);
  EXPECT_EQ(48 + 27, info.screenRect.bottom - info.screenRect.top);

  const HWND owner = Owner(100, 50, 400, 300);
  MakeChildOf(owner, RECT{10, 20, 64, 48});
  info = Info(hwnd_);
  EXPECT_EQ(owner, info.parent);
  EXPECT_EQ(static_cast<DWORD>(WS_CHILD | WS_VISIBLE), info.style);
  EXPECT_TRUE(info.visible);
  // Placement is in the owner's client coordinates.
  EXPECT_EQ(110, info.screenRect.left);
  EXPECT_EQ(70, info.screenRect.top);
  EXPECT_EQ(64, info.clientRect.right);
  EXPECT_EQ(48, info.clientRect.bottom);
  // A child has no frame: the default destination is all of it.
  LONG l, t, w, h;
  ASSERT_EQ(S_OK, video_->GetDestinationPosition(&l, &t, &w, &h));
  EXPECT_EQ(0, l);
  EXPECT_EQ(0, t);
  EXPECT_EQ(64, w);
  EXPECT_EQ(48, h);

  // zel's letterboxing moves it field by field.
  ASSERT_EQ(S_OK, window_->put_Left(0));
  ASSERT_EQ(S_OK, window_->put_Top(30));
  ASSERT_EQ(S_OK, window_->put_Width(128));
  ASSERT_EQ(S_OK, window_->put_Height(72));
  info = Info(hwnd_);
  EXPECT_EQ(100, info.screenRect.left);
  EXPECT_EQ(80, info.screenRect.top);
  EXPECT_EQ(128, info.clientRect.right);
  EXPECT_EQ(72, info.clientRect.bottom);
  ASSERT_EQ(S_OK, window_->GetWindowPosition(&l, &t, &w, &h));
  EXPECT_EQ(0, l);
  EXPECT_EQ(30, t);
  EXPECT_EQ(128, w);
  EXPECT_EQ(72, h);
  ASSERT_EQ(S_OK, video_->GetDestinationPosition(&l, &t, &w, &h));
  EXPECT_EQ(128, w);  // the default destination follows the window
  EXPECT_EQ(72, h);

  ATL::CComBSTR caption(L"zel video");
  ASSERT_EQ(S_OK, window_->put_Caption(caption));
  ASSERT_EQ(S_OK, window_->put_WindowStyleEx(WS_EX_TOOLWINDOW));
  info = Info(hwnd_);
  EXPECT_EQ(L"zel video", info.title);
  EXPECT_EQ(static_cast<DWORD>(WS_EX_TOOLWINDOW), info.exStyle);

  // zel's teardown: hidden, then given up by the owner.
  ASSERT_EQ(S_OK, window_->put_WindowState(SW_HIDE));
  ASSERT_EQ(S_OK, window_->put_Owner(0));
  info = Info(hwnd_);
  EXPECT_EQ(nullptr, info.parent);
  EXPECT_FALSE(info.visible);
  OAHWND reported = 1;
  ASSERT_EQ(S_OK, window_->get_Owner(&reported));
  EXPECT_EQ(0, reported);
  // Top-level again: the same numbers are screen coordinates now.
  EXPECT_EQ(0, info.screenRect.left);
  EXPECT_EQ(30, info.screenRect.top);
}

// Showing and hiding are the window's: auto-show shows it, closing it hides it (the window
// lives on, the application hears of it) and so does disconnecting.
TEST_F(VideoRendererWindowTest, VisibilityIsTheWindows) {
  BuildWindow(VideoScript(1, kW, kH));
  EXPECT_FALSE(Info(hwnd_).visible);
  ASSERT_GE(control_->Run(), 0);
  EXPECT_TRUE(Info(hwnd_).visible);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE));

  ASSERT_TRUE(PostMessageW(hwnd_, WM_CLOSE, 0, 0));
  ASSERT_TRUE(WaitForEvent(EC_USERABORT));
  EXPECT_FALSE(Info(hwnd_).visible);
  LONG v = OATRUE;
  ASSERT_EQ(S_OK, window_->get_Visible(&v));
  EXPECT_EQ(OAFALSE, v);

  ASSERT_EQ(S_OK, window_->put_Visible(OATRUE));
  EXPECT_TRUE(Info(hwnd_).visible);
  ASSERT_GE(control_->Stop(), 0);
  ASSERT_EQ(S_OK, graph_->Disconnect(Pin(renderer_, PINDIR_INPUT)));
  EXPECT_FALSE(Info(hwnd_).visible);
}

// Full screen covers the virtual screen with a top-level popup and gives back what it took,
// whether the window was owned at the time or (as zel does it) let go first.
TEST_F(VideoRendererWindowTest, FullScreenGivesBackOwnerStyleAndPlacement) {
  struct ScreenRestorer {
    SIZE size = zel_control::VirtualScreen();
    ~ScreenRestorer() { zel_control::SetVirtualScreen(size.cx, size.cy); }
  } restorer;
  zel_control::SetVirtualScreen(800, 600);
  BuildWindow(VideoScript(1, 64, 48));
  const HWND javaWindow = Owner(100, 50, 400, 300);
  struct Case {
    const char* name;
    HWND ownerBefore;
    RECT expectedOnScreen;
  };
  const Case cases[] = {
      {"owned", javaWindow, RECT{110, 70, 174, 118}},
      {"owner let go first", nullptr, RECT{10, 20, 74, 68}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeChildOf(javaWindow, RECT{10, 20, 64, 48});
    ASSERT_EQ(S_OK, window_->put_Owner(reinterpret_cast<OAHWND>(c.ownerBefore)));

    ASSERT_EQ(S_OK, window_->put_FullScreenMode(OATRUE));
    zel_control::WindowInfo info = Info(hwnd_);
    EXPECT_EQ(nullptr, info.parent);
    EXPECT_NE(0u, info.style & WS_POPUP);
    EXPECT_EQ(0u, info.style & WS_CHILD);
    EXPECT_TRUE(info.visible);
    EXPECT_EQ(0, info.screenRect.left);
    EXPECT_EQ(0, info.screenRect.top);
    EXPECT_EQ(800, info.screenRect.right);
    EXPECT_EQ(600, info.screenRect.bottom);
    LONG v = OAFALSE;
    ASSERT_EQ(S_OK, window_->get_FullScreenMode(&v));
    EXPECT_EQ(OATRUE, v);
    LONG l, t, w, h;
    ASSERT_EQ(S_OK, video_->GetDestinationPosition(&l, &t, &w, &h));
    EXPECT_EQ(800, w);
    EXPECT_EQ(600, h);

    ASSERT_EQ(S_OK, window_->put_FullScreenMode(OAFALSE));
    info = Info(hwnd_);
    EXPECT_EQ(c.ownerBefore, info.parent);
    EXPECT_EQ(static_cast<DWORD>(WS_CHILD | WS_VISIBLE), info.style);
    EXPECT_EQ(c.expectedOnScreen.left, info.screenRect.left);
    EXPECT_EQ(c.expectedOnScreen.top, info.screenRect.top);
    EXPECT_EQ(c.expectedOnScreen.right, info.screenRect.right);
    EXPECT_EQ(c.expectedOnScreen.bottom, info.screenRect.bottom);
    ASSERT_EQ(S_OK, window_->get_FullScreenMode(&v));
    EXPECT_EQ(OAFALSE, v);
    OAHWND owner = 1;
    ASSERT_EQ(S_OK, window_->get_Owner(&owner));
    EXPECT_EQ(reinterpret_cast<OAHWND>(c.ownerBefore), owner);
    LONG style = 0;
    ASSERT_EQ(S_OK, window_->get_WindowStyle(&style));
    EXPECT_EQ(WS_CHILD, style);
    ASSERT_EQ(S_OK, window_->GetWindowPosition(&l, &t, &w, &h));
    EXPECT_EQ(10, l);
    EXPECT_EQ(20, t);
    EXPECT_EQ(64, w);
    EXPECT_EQ(48, h);
  }
}

// The pixel of a bottom-up RGB frame at picture point (x, y), as 0x00RRGGBB.
uint32_t FramePixel(const std::vector<BYTE>& bytes, LONG width, LONG height, WORD bits, int x, int y) {
  const size_t stride = static_cast<size_t>((width * bits / 8 + 3) & ~3);
  const BYTE* p = bytes.data() + static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * (bits / 8);
  return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

// The paused frame and the last frame played are drawn from the source rectangle into the
// destination rectangle; the rest of the window takes the border colour.
TEST_F(VideoRendererWindowTest, FramesAppearInTheWindowAtTheDestination) {
  struct Case {
    const char* name;
    WORD bits;
    RECT source;  // left, top, width, height; an empty one leaves the default
    RECT destination;
  };
  const Case cases[] = {
      {"whole picture, doubled, 24 bits", 24, RECT{}, RECT{4, 3, 32, 16}},
      {"whole picture, doubled, 32 bits", 32, RECT{}, RECT{4, 3, 32, 16}},
      {"part of the picture, four times", 24, RECT{4, 1, 8, 4}, RECT{6, 5, 32, 16}},
  };
  constexpr LONG kBorder = 0x0000FF;  // red, as a COLORREF
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    BuildWindow(VideoScript(6, kW, kH, c.bits));
    const HWND owner = Owner(0, 0, 200, 100);
    MakeChildOf(owner, RECT{0, 0, 44, 26});
    ASSERT_EQ(S_OK, window_->put_BorderColor(kBorder));
    if (c.source.right > 0) {
      ASSERT_EQ(S_OK, video_->SetSourcePosition(c.source.left, c.source.top, c.source.right, c.source.bottom));
    }
    const RECT s = c.source.right > 0 ? c.source : RECT{0, 0, kW, kH};
    const RECT& d = c.destination;
    ASSERT_EQ(S_OK, video_->SetDestinationPosition(d.left, d.top, d.right, d.bottom));

    // The pixels that differ from what frame `index` should have made of the window.
    auto wrongPixels = [&](int index, bool report) {
      zel_control::Pixels px;
      if (!zel_control::WindowPixels(hwnd_, &px) || px.width != 44 || px.height != 26) {
        if (report) ADD_FAILURE() << "no 44 x 26 pixels";
        return -1;
      }
      const std::vector<BYTE> frame = FramePattern(index, FrameBytes(kW, kH, c.bits));
      int wrong = 0;
      for (int y = 0; y < px.height; ++y) {
        for (int x = 0; x < px.width; ++x) {
          const bool inside = x >= d.left && x < d.left + d.right && y >= d.top && y < d.top + d.bottom;
          const uint32_t expected =
              inside ? FramePixel(frame, kW, kH, c.bits, s.left + (x - d.left) * s.right / d.right,
                                  s.top + (y - d.top) * s.bottom / d.bottom)
                     : 0xFF0000u;
          if (px.At(x, y) == expected) continue;
          if (report && wrong < 5) {
            ADD_FAILURE() << "frame " << index << " pixel (" << x << ", " << y << "): " << std::hex << px.At(x, y)
                          << " instead of " << expected;
          }
          ++wrong;
        }
      }
      return wrong;
    };

    ASSERT_GE(control_->Pause(), 0);
    // Pause completes as the first frame arrives, a moment before it is drawn: poll in real
    // time until it shows.
    for (int i = 0; i < 5000 && wrongPixels(0, false) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(0, wrongPixels(0, true));
    ASSERT_GE(control_->Run(), 0);
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
    EXPECT_EQ(0, wrongPixels(5, true));
  }
}

// Mouse and key messages that reach the renderer's window go on to the message drain.
TEST_F(VideoRendererWindowTest, MouseMessagesGoToTheDrain) {
  BuildWindow(VideoScript(1, kW, kH));
  const HWND drain = Owner(0, 0, 10, 10);
  ShowWindow(drain, SW_HIDE);
  ASSERT_EQ(S_OK, window_->put_MessageDrain(reinterpret_cast<OAHWND>(drain)));
  ASSERT_EQ(S_OK, window_->put_WindowStyle(WS_POPUP));
  ASSERT_EQ(S_OK, window_->SetWindowPosition(600, 400, 40, 30));
  ASSERT_EQ(S_OK, window_->SetWindowForeground(OATRUE));
  ASSERT_EQ(S_OK, window_->put_Visible(OATRUE));

  const zel_control::MouseInjection m = zel_control::InjectMouse(WM_LBUTTONDOWN, 605, 407);
  ASSERT_EQ(hwnd_, m.target);
  // The window thread forwards it in its own time: take the drain's messages until it comes.
  MSG msg{};
  bool got = false;
  for (int i = 0; i < 5000 && !got; ++i) {
    while (PeekMessageW(&msg, drain, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_LBUTTONDOWN) {
        got = true;
        break;
      }
    }
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(5, static_cast<int>(static_cast<short>(LOWORD(msg.lParam))));
  EXPECT_EQ(7, static_cast<int>(static_cast<short>(HIWORD(msg.lParam))));
}

}  // namespace
}  // namespace zel_test
