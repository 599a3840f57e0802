// The display back end on a real X server: what is drawn into a platform window is what the
// server shows, the X11 window follows placement, visibility and parent, Expose repaints, and
// the pointer, keys, an outside resize and the close box come back as the window's messages;
// a window put into a foreign X11 window (a Java component's) fills it and follows its size,
// and outlives that window's destruction by its owner.
#include <gtest/gtest.h>

#include <windows.h>

#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "control/desktop.h"
#include "display/display.h"
#include "platform/desktop/desktop_fixture.h"
#include "support/x11_probe.h"

namespace zel_test {
namespace {

using desktop_test::DibInfo;
using desktop_test::MessagesFor;
using desktop_test::PictureColour;
using desktop_test::PictureDib;
using desktop_test::RecordingClass;

constexpr int kW = 24, kH = 16;

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string problem = DisplayProblem();
    ASSERT_TRUE(problem.empty()) << problem;
    ASSERT_NE(nullptr, probe_.display());
  }
  void TearDown() override {
    for (HWND h : made_) {
      if (IsWindow(h)) DestroyWindow(h);
    }
    zel_control::FlushDisplay(5000);
  }
  HWND Make(int x, int y, int width, int height, bool doubleClicks = false, HWND parent = nullptr) {
    const DWORD style = (parent != nullptr ? WS_CHILD : WS_POPUP) | WS_VISIBLE;
    HWND h = CreateWindowExW(0, RecordingClass(doubleClicks), L"display test", style, x, y, width, height, parent,
                             nullptr, nullptr, nullptr);
    EXPECT_NE(nullptr, h);
    made_.push_back(h);
    return h;
  }
  // The X11 window behind h once every change so far has reached the server.
  Window Flushed(HWND h) {
    EXPECT_TRUE(zel_control::FlushDisplay(5000));
    return static_cast<Window>(zel_control::X11Window(h));
  }
  static std::vector<uint32_t> Picture(int width, int height) {
    std::vector<uint32_t> p;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) p.push_back(PictureColour(x, y));
    }
    return p;
  }
  static void Draw(HWND h, int bpp, bool topDown) {
    const std::vector<uint8_t> bits = PictureDib(kW, kH, bpp, topDown);
    const BITMAPINFO bi = DibInfo(kW, kH, bpp, topDown);
    HDC dc = GetDC(h);
    ASSERT_EQ(kH, StretchDIBits(dc, 0, 0, kW, kH, 0, 0, kW, kH, bits.data(), &bi, DIB_RGB_COLORS, SRCCOPY));
    ReleaseDC(h, dc);
  }
  // Takes the calling thread's messages until `done` holds.
  static bool PumpUntil(const std::function<bool()>& done) {
    return Eventually([&] {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      return done();
    });
  }
  static int Count(HWND h, UINT msg) {
    const std::vector<UINT> got = MessagesFor(h);
    return static_cast<int>(std::count(got.begin(), got.end(), msg));
  }

  X11Probe probe_;
  std::vector<HWND> made_;
};

TEST_F(DisplayTest, WhatIsDrawnIsWhatTheServerShows) {
  struct Case {
    const char* name;
    int bpp;
    bool topDown;
    bool throughBitmap;  // BitBlt from a DIB section rather than StretchDIBits
  };
  const Case cases[] = {
      {"24-bit bottom-up", 24, false, false},
      {"32-bit top-down", 32, true, false},
      {"blit from a DIB section", 24, false, true},
  };
  ASSERT_FALSE(zel_control::DisplayName().empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND h = Make(40, 30, kW, kH);
    if (c.throughBitmap) {
      const BITMAPINFO bi = DibInfo(kW, kH, c.bpp, c.topDown);
      void* bits = nullptr;
      HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
      ASSERT_NE(nullptr, bm);
      const std::vector<uint8_t> picture = PictureDib(kW, kH, c.bpp, c.topDown);
      std::copy(picture.begin(), picture.end(), static_cast<uint8_t*>(bits));
      HDC mem = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(mem, bm);
      HDC dc = GetDC(h);
      ASSERT_TRUE(BitBlt(dc, 0, 0, kW, kH, mem, 0, 0, SRCCOPY));
      ReleaseDC(h, dc);
      SelectObject(mem, old);
      DeleteDC(mem);
      DeleteObject(bm);
    } else {
      Draw(h, c.bpp, c.topDown);
    }
    const Window x = Flushed(h);
    ASSERT_NE(0u, x);
    EXPECT_EQ(Picture(kW, kH), probe_.Capture(x, 0, 0, kW, kH));
    DestroyWindow(h);
  }
}

TEST_F(DisplayTest, TheX11WindowFollowsPlacementVisibilityAndParent) {
  HWND h = Make(50, 60, 30, 20);
  HWND other = Make(300, 200, 100, 80);
  Window x = Flushed(h);
  ASSERT_NE(0u, x);
  X11Probe::Geometry g = probe_.GeometryOf(x);
  EXPECT_EQ(50, g.x);
  EXPECT_EQ(60, g.y);
  EXPECT_EQ(30, g.width);
  EXPECT_EQ(20, g.height);
  EXPECT_TRUE(g.viewable);
  EXPECT_EQ(probe_.root(), g.parent);

  ASSERT_TRUE(MoveWindow(h, 70, 90, 44, 33, TRUE));
  g = probe_.GeometryOf(Flushed(h));
  EXPECT_EQ(70, g.x);
  EXPECT_EQ(90, g.y);
  EXPECT_EQ(44, g.width);
  EXPECT_EQ(33, g.height);

  ShowWindow(h, SW_HIDE);
  EXPECT_FALSE(probe_.GeometryOf(Flushed(h)).viewable);
  ShowWindow(h, SW_SHOWNORMAL);
  EXPECT_TRUE(probe_.GeometryOf(Flushed(h)).viewable);

  // A child sits in its parent's X11 window, at its place in the parent's client area.
  SetWindowLongW(h, GWL_STYLE, WS_CHILD | WS_VISIBLE);
  ASSERT_NE(nullptr, SetParent(h, other));
  SetWindowPos(h, nullptr, 5, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  g = probe_.GeometryOf(Flushed(h));
  EXPECT_EQ(static_cast<Window>(zel_control::X11Window(other)), g.parent);
  EXPECT_EQ(305, g.x);
  EXPECT_EQ(206, g.y);
  EXPECT_TRUE(g.viewable);
  ShowWindow(other, SW_HIDE);
  EXPECT_FALSE(probe_.GeometryOf(Flushed(h)).viewable);  // hidden with its parent

  ASSERT_NE(nullptr, SetParent(h, nullptr));
  EXPECT_EQ(probe_.root(), probe_.GeometryOf(Flushed(h)).parent);

  DestroyWindow(h);
  EXPECT_EQ(0u, Flushed(h));
  XWindowAttributes a;
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  EXPECT_FALSE(XGetWindowAttributes(probe_.display(), x, &a));  // gone from the server too
}

TEST_F(DisplayTest, ExposeRepaintsWhatWasCovered) {
  HWND h = Make(120, 100, kW, kH);
  Draw(h, 24, false);
  const Window x = Flushed(h);
  ASSERT_EQ(Picture(kW, kH), probe_.Capture(x, 0, 0, kW, kH));
  // Another client covers the window with white and goes away again.
  Display* d = probe_.display();
  Window cover = XCreateSimpleWindow(d, probe_.root(), 110, 90, 60, 50, 0, 0, WhitePixel(d, DefaultScreen(d)));
  XMapRaised(d, cover);
  XSync(d, False);
  ASSERT_TRUE(Eventually([&] { return probe_.Capture(cover, 20, 20, 1, 1) == std::vector<uint32_t>{0xFFFFFF}; }));
  XDestroyWindow(d, cover);
  XSync(d, False);
  EXPECT_TRUE(Eventually([&] { return probe_.Capture(x, 0, 0, kW, kH) == Picture(kW, kH); }));
}

TEST_F(DisplayTest, PointerAndKeysBecomeTheWindowsMessages) {
  HWND h = Make(400, 300, 80, 60, /*doubleClicks=*/true);
  ASSERT_NE(0u, Flushed(h));
  // A hook of all threads sees the click at its screen point, as zel's mouse hook does.
  static POINT hooked{-1, -1};
  static UINT hookedMessage = 0;
  HHOOK hook = SetWindowsHookExW(
      WH_MOUSE,
      [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (code == HC_ACTION && wParam == WM_LBUTTONDOWN) {
          hooked = reinterpret_cast<MOUSEHOOKSTRUCT*>(lParam)->pt;
          hookedMessage = static_cast<UINT>(wParam);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
      },
      GetModuleHandleW(nullptr), 0);
  ASSERT_NE(nullptr, hook);

  probe_.Click(410, 325);
  ASSERT_TRUE(PumpUntil([&] { return Count(h, WM_LBUTTONUP) == 1; }));
  EXPECT_EQ(1, Count(h, WM_LBUTTONDOWN));
  EXPECT_EQ(static_cast<UINT>(WM_LBUTTONDOWN), hookedMessage);
  EXPECT_EQ(410, hooked.x);
  EXPECT_EQ(325, hooked.y);
  {
    std::lock_guard<std::mutex> lock(desktop_test::ReceivedMutex());
    for (const auto& r : desktop_test::ReceivedLog()) {
      if (r.hwnd == h && r.msg == WM_LBUTTONDOWN) {
        EXPECT_EQ(10, static_cast<short>(LOWORD(r.lParam)));
        EXPECT_EQ(25, static_cast<short>(HIWORD(r.lParam)));
      }
    }
  }
  probe_.Click(410, 325);  // soon after the first: a double click for a CS_DBLCLKS class
  EXPECT_TRUE(PumpUntil([&] { return Count(h, WM_LBUTTONDBLCLK) == 1; }));
  EXPECT_TRUE(UnhookWindowsHookEx(hook));

  probe_.Key(XK_a);
  ASSERT_TRUE(PumpUntil([&] { return Count(h, WM_KEYUP) == 1; }));
  std::lock_guard<std::mutex> lock(desktop_test::ReceivedMutex());
  for (const auto& r : desktop_test::ReceivedLog()) {
    if (r.hwnd == h && (r.msg == WM_KEYDOWN || r.msg == WM_KEYUP)) {
      EXPECT_EQ(static_cast<WPARAM>('A'), r.wParam);
    }
  }
}

TEST_F(DisplayTest, AnOutsideResizeAndTheCloseBoxReachTheWindow) {
  HWND h = Make(500, 100, 40, 30);
  const Window x = Flushed(h);
  ASSERT_NE(0u, x);
  XResizeWindow(probe_.display(), x, 64, 48);
  XSync(probe_.display(), False);
  // The record follows at once; WM_SIZE (creation's, then the resize's) comes through the queue.
  ASSERT_TRUE(PumpUntil([&] {
    RECT r{};
    GetClientRect(h, &r);
    return r.right == 64 && r.bottom == 48 && Count(h, WM_SIZE) >= 2;
  }));

  probe_.Close(x);
  // The default procedure answers WM_CLOSE by destroying the window.
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(h); }));
  EXPECT_EQ(1, Count(h, WM_CLOSE));
  EXPECT_EQ(0u, Flushed(h));
}

TEST_F(DisplayTest, AWindowPutIntoAForeignWindowFillsItAndFollowsItsSize) {
  Display* d = probe_.display();
  ASSERT_FALSE(zel_control::DisplayName().empty());  // opened now: no new connection under the grab
  const Window foreign = XCreateSimpleWindow(d, probe_.root(), 600, 300, 40, 30, 0, 0, 0);
  XMapWindow(d, foreign);
  XSync(d, False);
  // While the server serves the probe alone, whatever the display thread sends waits: the
  // window is made and put into the foreign window, which is then resized before the server
  // has heard anything from the display thread about it, as AWT may resize a component just
  // after handing out its drawable.
  XGrabServer(d);
  XSync(d, False);
  HWND h = CreateWindowExW(0, RecordingClass(false), L"embedded", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr,
                           nullptr, nullptr, nullptr);
  zel_platform::EmbedWindow(h, foreign);
  XResizeWindow(d, foreign, 72, 50);
  XUngrabServer(d);
  XSync(d, False);
  ASSERT_NE(nullptr, h);
  made_.push_back(h);
  const auto fills = [&](int width, int height) {
    return Eventually([&] {
      zel_control::FlushDisplay(1000);
      const X11Probe::Geometry g = probe_.GeometryOf(static_cast<Window>(zel_control::X11Window(h)));
      RECT r{};
      GetClientRect(h, &r);
      return g.parent == foreign && g.width == width && g.height == height && r.right == width &&
             r.bottom == height;
    });
  };
  EXPECT_TRUE(fills(72, 50));
  // Later changes are reported by the server.
  XResizeWindow(d, foreign, 90, 64);
  XSync(d, False);
  EXPECT_TRUE(fills(90, 64));

  DestroyWindow(h);
  EXPECT_TRUE(zel_control::FlushDisplay(5000));
  XDestroyWindow(d, foreign);
  XSync(d, False);
}

// A window put into a foreign window, which its owner destroys while something draws into the
// window without pause (as a film does): the window lives on without an X11 window, the
// drawing goes on, nothing more is sent to the dead windows, and put into another foreign
// window it is seen again there.
class ForeignParentTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    ASSERT_FALSE(zel_control::DisplayName().empty());
  }
  void TearDown() override {
    StopPainting();
    DisplayTest::TearDown();
  }
  Window NewForeign(int width, int height) {
    const Window w = XCreateSimpleWindow(probe_.display(), probe_.root(), 500, 300, static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(probe_.display(), w);
    XSync(probe_.display(), False);
    return w;
  }
  void DestroyForeign(Window w) {
    XDestroyWindow(probe_.display(), w);
    XSync(probe_.display(), False);
  }
  // h's X11 window is inside `foreign`, its size.
  bool Inside(HWND h, Window foreign, int width, int height) {
    return Eventually([&] {
      zel_control::FlushDisplay(1000);
      const auto x = static_cast<Window>(zel_control::X11Window(h));
      if (x == 0) return false;
      const X11Probe::Geometry g = probe_.GeometryOf(x);
      return g.parent == foreign && g.width == width && g.height == height;
    });
  }
  bool WithoutX11Window(HWND h) {
    return Eventually([&] {
      zel_control::FlushDisplay(1000);
      return zel_control::X11Window(h) == 0;
    });
  }
  // Draws the picture into h from a thread of its own until StopPainting, counting the draws
  // that went through.
  void StartPainting(HWND h) {
    painter_ = std::thread([this, h] {
      const std::vector<uint8_t> bits = PictureDib(kW, kH, 32, true);
      const BITMAPINFO bi = DibInfo(kW, kH, 32, true);
      while (!stop_.load()) {
        HDC dc = GetDC(h);
        if (StretchDIBits(dc, 0, 0, kW, kH, 0, 0, kW, kH, bits.data(), &bi, DIB_RGB_COLORS, SRCCOPY) == kH) ++draws_;
        ReleaseDC(h, dc);
        std::this_thread::yield();
      }
    });
  }
  void StopPainting() {
    stop_.store(true);
    if (painter_.joinable()) painter_.join();
  }
  // The painter has drawn `n` more times.
  bool DrawsGoOn(int n) {
    const int from = draws_.load();
    return Eventually([&] { return draws_.load() >= from + n; });
  }

  std::thread painter_;
  std::atomic<bool> stop_{false};
  std::atomic<int> draws_{0};
};

TEST_F(ForeignParentTest, TheWindowOutlivesItsForeignParentAndIsSeenInTheNextOne) {
  const bool shm = zel_control::DisplaySharesMemory();
  const Window first = NewForeign(kW, kH);
  HWND h = Make(0, 0, kW, kH);
  HWND child = Make(2, 2, 8, 6, false, h);  // as a renderer's own window inside the component's
  zel_platform::EmbedWindow(h, first);
  ASSERT_TRUE(Inside(h, first, kW, kH));
  StartPainting(h);
  ASSERT_TRUE(DrawsGoOn(20));

  // Destroyed by its owner between two of the display thread's requests on our window in it.
  DestroyForeign(first);
  EXPECT_TRUE(WithoutX11Window(h));
  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE(DrawsGoOn(50));
  // The child waits with its parent rather than turning up on the desktop.
  EXPECT_TRUE(WithoutX11Window(child));
  // The late errors of requests that were on their way are over; no new request fails.
  ASSERT_TRUE(zel_control::FlushDisplay(5000));
  const uint64_t settled = zel_control::DisplayErrors();
  EXPECT_TRUE(DrawsGoOn(50));
  ASSERT_TRUE(zel_control::FlushDisplay(5000));
  EXPECT_EQ(settled, zel_control::DisplayErrors());
  EXPECT_EQ(0u, zel_control::X11Window(h));  // not made again at the root meanwhile
  EXPECT_EQ(0u, zel_control::X11Window(child));
  // Those errors were nobody else's: pictures still go through shared memory.
  EXPECT_EQ(shm, zel_control::DisplaySharesMemory());

  const Window second = NewForeign(kW, kH);
  zel_platform::EmbedWindow(h, second);
  ASSERT_TRUE(Inside(h, second, kW, kH));
  EXPECT_TRUE(Inside(child, static_cast<Window>(zel_control::X11Window(h)), 8, 6));
  // The picture is seen there below the child (rows 8 on).
  const std::vector<uint32_t> picture = Picture(kW, kH);
  const std::vector<uint32_t> below(picture.begin() + 8 * kW, picture.end());
  EXPECT_TRUE(Eventually([&] {
    zel_control::FlushDisplay(1000);
    return probe_.Capture(static_cast<Window>(zel_control::X11Window(h)), 0, 8, kW, kH - 8) == below;
  }));

  // Taken down cleanly: no request on a dead window.
  StopPainting();
  ASSERT_TRUE(zel_control::FlushDisplay(5000));
  const uint64_t before = zel_control::DisplayErrors();
  DestroyWindow(h);
  ASSERT_TRUE(zel_control::FlushDisplay(5000));
  DestroyForeign(second);
  ASSERT_TRUE(zel_control::FlushDisplay(5000));
  EXPECT_EQ(before, zel_control::DisplayErrors());
}

// A process-wide error handler installed after the platform's (as AWT's toolkit installs one):
// it counts the errors of connections other than the probe's.
std::atomic<Display*> g_probeDisplay{nullptr};
std::atomic<int> g_othersErrors{0};
int CountOthersErrors(Display* d, XErrorEvent*) {
  if (d != g_probeDisplay.load()) ++g_othersErrors;
  return 0;
}

TEST_F(ForeignParentTest, AForeignWindowGoneBeforeItIsWatchedGetsNothingAndItsErrorsStayThePlatforms) {
  g_probeDisplay = probe_.display();
  g_othersErrors = 0;
  const XErrorHandler old = XSetErrorHandler(CountOthersErrors);
  const uint64_t before = zel_control::DisplayErrors();
  const Window gone = NewForeign(kW, kH);
  DestroyForeign(gone);
  HWND h = Make(0, 0, kW, kH);
  zel_platform::EmbedWindow(h, gone);
  ASSERT_TRUE(zel_control::FlushDisplay(5000));
  EXPECT_EQ(0u, zel_control::X11Window(h));  // neither in the dead window nor at the root
  // Watching the dead window failed: the platform saw it, the process-wide handler did not.
  EXPECT_LT(before, zel_control::DisplayErrors());
  EXPECT_EQ(0, g_othersErrors.load());
  XSetErrorHandler(old);

  const Window next = NewForeign(kW, kH);
  zel_platform::EmbedWindow(h, next);
  EXPECT_TRUE(Inside(h, next, kW, kH));
  DestroyWindow(h);
  ASSERT_TRUE(zel_control::FlushDisplay(5000));
  DestroyForeign(next);
}

TEST_F(ForeignParentTest, FiftyForeignParentsDestroyedWhileDrawingLeaveNothingBehind) {
  const bool shm = zel_control::DisplaySharesMemory();
  const int serverWindows = probe_.WindowCount();
  const size_t platformWindows = zel_control::Windows().size();
  HWND h = Make(0, 0, kW, kH);
  StartPainting(h);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    // Sizes change from round to round, so new pictures are made while old requests fail.
    const int width = kW + round % 7, height = kH + round % 5;
    const Window foreign = NewForeign(width, height);
    zel_platform::EmbedWindow(h, foreign);
    // Every other round the foreign window goes before the display thread may have made
    // anything in it; otherwise once our window is in it.
    if (round % 2 == 1) {
      ASSERT_TRUE(Inside(h, foreign, width, height));
    }
    DestroyForeign(foreign);
  }
  EXPECT_TRUE(WithoutX11Window(h));
  EXPECT_TRUE(DrawsGoOn(20));
  EXPECT_EQ(shm, zel_control::DisplaySharesMemory());

  const Window last = NewForeign(kW, kH);
  zel_platform::EmbedWindow(h, last);
  EXPECT_TRUE(Inside(h, last, kW, kH));
  StopPainting();
  DestroyWindow(h);
  ASSERT_TRUE(zel_control::FlushDisplay(5000));
  DestroyForeign(last);
  EXPECT_EQ(serverWindows, probe_.WindowCount());
  EXPECT_EQ(platformWindows, zel_control::Windows().size());
}

}  // namespace
}  // namespace zel_test
