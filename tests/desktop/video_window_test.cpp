// The "Video Renderer"'s own window on a real X server: the frame it presents is what the
// server shows, an owner makes it a child of the owner's X11 window, full screen covers the
// server's screen and gives the window back, and the close box ends the show as EC_USERABORT.
#include <gtest/gtest.h>

#include <windows.h>

#include "control/desktop.h"
#include "platform/dshow/render/render_test_support.h"
#include "support/test_window.h"
#include "support/x11_probe.h"

namespace zel_test {
namespace {

constexpr LONG kW = 32, kH = 16;

class VideoWindowTest : public RenderGraphTest {
 protected:
  void SetUp() override {
    const std::string problem = DisplayProblem();
    ASSERT_TRUE(problem.empty()) << problem;
    RenderGraphTest::SetUp();
    source_ = MakeSource(VideoScript(3, kW, kH));
    renderer_ = Create(CLSID_VideoRenderer);
    Add(source_, L"Source");
    Add(renderer_, L"Video Renderer");
    ASSERT_EQ(S_OK, Connect(source_, renderer_));
    ASSERT_EQ(S_OK, renderer_->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window_)));
    for (const zel_control::WindowInfo& w : zel_control::Windows()) {
      if (w.className == L"VideoRenderer") hwnd_ = w.hwnd;  // the newest: handles count up
    }
    ASSERT_NE(nullptr, hwnd_);
    // Undecorated and the size of the video, so the picture is not scaled.
    ASSERT_EQ(S_OK, window_->put_WindowStyle(WS_POPUP));
    ASSERT_EQ(S_OK, window_->SetWindowPosition(200, 150, kW, kH));
    ASSERT_EQ(S_OK, window_->put_Visible(OATRUE));
  }
  void TearDown() override {
    window_ = nullptr;
    renderer_ = nullptr;
    source_ = nullptr;
    RenderGraphTest::TearDown();
    if (owner_ != nullptr) DestroyWindow(owner_);
  }
  Window Flushed() {
    EXPECT_TRUE(zel_control::FlushDisplay(5000));
    return static_cast<Window>(zel_control::X11Window(hwnd_));
  }
  // Frame `index` of the script as the screen shows it: 0x00RRGGBB, rows top-down.
  static std::vector<uint32_t> Shown(int index) {
    const std::vector<BYTE> bytes = FramePattern(index, FrameBytes(kW, kH));
    const size_t stride = (static_cast<size_t>(kW) * 3 + 3) & ~size_t{3};
    std::vector<uint32_t> out;
    for (LONG y = 0; y < kH; ++y) {
      const BYTE* row = bytes.data() + stride * static_cast<size_t>(kH - 1 - y);  // bottom-up rows
      for (LONG x = 0; x < kW; ++x) {
        const BYTE* p = row + x * 3;
        out.push_back((static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0]);
      }
    }
    return out;
  }

  X11Probe probe_;
  ATL::CComPtr<IBaseFilter> source_, renderer_;
  ATL::CComPtr<IVideoWindow> window_;
  HWND hwnd_ = nullptr;
  HWND owner_ = nullptr;
};

TEST_F(VideoWindowTest, TheServerShowsTheFramePresented) {
  ASSERT_TRUE(PauseAndAwaitCue());
  const Window x = Flushed();
  ASSERT_NE(0u, x);
  const X11Probe::Geometry g = probe_.GeometryOf(x);
  EXPECT_EQ(200, g.x);
  EXPECT_EQ(150, g.y);
  EXPECT_TRUE(g.viewable);
  EXPECT_TRUE(Eventually([&] { return probe_.Capture(x, 0, 0, kW, kH) == Shown(0); }));
  ASSERT_GE(control_->Run(), 0);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
  EXPECT_TRUE(Eventually([&] { return probe_.Capture(x, 0, 0, kW, kH) == Shown(2); }));
}

TEST_F(VideoWindowTest, AnOwnerTakesTheWindowIntoItsOwnX11Window) {
  owner_ = MakeTestWindow(L"owner", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300);
  ASSERT_NE(nullptr, owner_);
  ASSERT_EQ(S_OK, window_->put_Owner(reinterpret_cast<OAHWND>(owner_)));
  ASSERT_EQ(S_OK, window_->put_WindowStyle(WS_CHILD));
  ASSERT_EQ(S_OK, window_->SetWindowPosition(10, 20, kW, kH));
  X11Probe::Geometry g = probe_.GeometryOf(Flushed());
  EXPECT_EQ(static_cast<Window>(zel_control::X11Window(owner_)), g.parent);
  EXPECT_EQ(110, g.x);
  EXPECT_EQ(120, g.y);
  ASSERT_EQ(S_OK, window_->put_Owner(0));
  EXPECT_EQ(probe_.root(), probe_.GeometryOf(Flushed()).parent);
}

TEST_F(VideoWindowTest, FullScreenCoversTheServersScreenAndGivesTheWindowBack) {
  Display* d = probe_.display();
  const int screenW = DisplayWidth(d, DefaultScreen(d)), screenH = DisplayHeight(d, DefaultScreen(d));
  ASSERT_EQ(S_OK, window_->put_FullScreenMode(OATRUE));
  X11Probe::Geometry g = probe_.GeometryOf(Flushed());
  EXPECT_EQ(0, g.x);
  EXPECT_EQ(0, g.y);
  EXPECT_EQ(screenW, g.width);
  EXPECT_EQ(screenH, g.height);
  EXPECT_TRUE(g.viewable);
  ASSERT_EQ(S_OK, window_->put_FullScreenMode(OAFALSE));
  g = probe_.GeometryOf(Flushed());
  EXPECT_EQ(200, g.x);
  EXPECT_EQ(150, g.y);
  EXPECT_EQ(kW, g.width);
  EXPECT_EQ(kH, g.height);
}

TEST_F(VideoWindowTest, TheCloseBoxEndsTheShowAsAUserAbort) {
  ASSERT_GE(control_->Run(), 0);
  const Window x = Flushed();
  ASSERT_NE(0u, x);
  probe_.Close(x);
  ASSERT_TRUE(WaitForEvent(EC_USERABORT, 10000));
  EXPECT_TRUE(Eventually([&] { return !probe_.GeometryOf(x).viewable; }));  // hidden, not destroyed
  EXPECT_TRUE(IsWindow(hwnd_));
}

}  // namespace
}  // namespace zel_test
