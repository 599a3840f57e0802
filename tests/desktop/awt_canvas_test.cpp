// A movie shown through the VMR9 inside a real AWT component on the X server: the JVM is not
// headless, the platform's JAWT puts zel's window into the component's own X11 drawable, and
// what a person sees there (java.awt.Robot) is the film; the window follows the component as
// the frame is resized; a click through the X server arrives in Java as a mouse event. When AWT
// destroys the component's X11 window (the component taken out of its frame, the frame
// disposed) while the film plays, the film goes on unseen, and is seen again once bound to the
// component put back.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "control/clock.h"
#include "control/desktop.h"
#include "control/registry.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/x11_probe.h"

namespace zel_test {
namespace {

constexpr int kVmr9 = 0x20;
constexpr int kMouseEvents = 0x400;
constexpr int kW = 64, kH = 48;
constexpr int kFrames = 750;  // thirty seconds
const char kDesktop[] = "de/tavrino/zel/testing/DesktopScenarios";
const char kRecorder[] = "de/tavrino/zel/testing/EventRecorder";

class AwtCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string problem = DisplayProblem();
    ASSERT_TRUE(problem.empty()) << problem;
    UseDesktopAwt();
    zel_control::SetRegistryDirectory((dir_.path() / "registry").string());
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    VideoSpec video;
    // Long enough to look, click and resize while it plays, and to take the component out
    // and put it back fifty times on a loaded machine.
    video.frames = kFrames;
    file_ = WriteUncompressedAvi(dir_.path(), "pattern.avi", video, false);
    ASSERT_TRUE(file_.written) << file_.error;
    CallStaticVoid(kRecorder, "install", "()V");
    movie_ = Env()->NewGlobalRef(NewObject("de/tavrino/zel/DSMovie", "()V"));
    frame_ = Env()->NewGlobalRef(CallStaticObject(kDesktop, "show", "(Ljava/awt/Component;IIII)Ljava/awt/Frame;",
                                                  movie_, 300, 200, kW, kH));
    ASSERT_NE(nullptr, frame_);
    const std::string awt = LibDir() + "/libplatform_jawt.so";
    ASSERT_TRUE(CallStaticBoolean("de/tavrino/zel/DSMovie", "loadAwt", "(Ljava/lang/String;)Z", NewString(awt)));
    ASSERT_TRUE(CallBoolean(movie_, "initialize", "(I)Z", 0));
    ASSERT_EQ(0, CallInt(movie_, "setup", "(Ljava/lang/String;I)I", NewString(file_.path.string()),
                         kVmr9 | kMouseEvents));
    ASSERT_EQ(0, CallInt(movie_, "bindToWindow", "(Ljava/lang/String;II)I", NewString("zel video"), kW, kH));
  }
  void TearDown() override {
    if (movie_ != nullptr) {
      CallBoolean(movie_, "release", "()Z");
      CallVoid(movie_, "dispose", "()V");
      Env()->DeleteGlobalRef(movie_);
    }
    if (frame_ != nullptr) {
      CallStaticVoid(kDesktop, "dispose", "(Ljava/awt/Frame;)V", frame_);
      Env()->DeleteGlobalRef(frame_);
    }
    CoUninitialize();
  }
  // The screen over the component shows some frame of the film: the four quadrants' middles
  // have the colours of one frame.
  bool ShowsAFrame(int width, int height) {
    const std::vector<int> shown = IntList(CallStaticObject(kDesktop, "capture", "(Ljava/awt/Component;)[I", movie_));
    if (shown.size() != static_cast<size_t>(width) * height) return false;
    for (int n = 0; n < kFrames; ++n) {
      bool all = true;
      for (int q = 0; q < 4 && all; ++q) {
        const int x = (q % 2) * kW / 2 + kW / 4, y = (q / 2) * kH / 2 + kH / 4;  // in the video
        const int sx = x * width / kW, sy = y * height / kH;                     // on the screen
        all = (static_cast<uint32_t>(shown[static_cast<size_t>(sy) * width + sx]) & 0xFFFFFF) ==
              PackedRgb(PatternPixel(n, x, y, kW, kH));
      }
      if (all) return true;
    }
    return false;
  }
  // zel's window: the one the JAWT made for the movie component.
  HWND ComponentWindow() {
    for (const zel_control::JawtSurfaceState& s : zel_control::JawtSurfaces()) return s.window;
    return nullptr;
  }

  // zel's window once the film is seen in the canvas; null, with a failure, otherwise.
  HWND ShownWindow() {
    EXPECT_TRUE(Eventually([&] { return ShowsAFrame(kW, kH); }, 10000));
    HWND hwnd = ComponentWindow();
    EXPECT_TRUE(zel_control::FlushDisplay(5000));
    if (hwnd != nullptr && zel_control::X11Window(hwnd) != 0) return hwnd;
    ADD_FAILURE() << "zel's window is not in the canvas";
    return nullptr;
  }
  // The film's position (ms) moves on by `ms`.
  bool PlaysOn(int ms) {
    const int from = CallInt(movie_, "getTime", "()I");
    return Eventually([&] { return CallInt(movie_, "getTime", "()I") >= from + ms; }, 10000);
  }
  // zel's window has no X11 window any more (its X11 parent was destroyed) but lives on.
  bool Unseen(HWND hwnd) {
    return Eventually([&] {
      zel_control::FlushDisplay(1000);
      return zel_control::X11Window(hwnd) == 0;
    }) && IsWindow(hwnd);
  }
  // The errors of requests that were on their way to the dead windows have come in; none after.
  void ExpectNoFurtherErrors() {
    ASSERT_TRUE(zel_control::FlushDisplay(5000));
    const uint64_t settled = zel_control::DisplayErrors();
    EXPECT_TRUE(PlaysOn(400));
    ASSERT_TRUE(zel_control::FlushDisplay(5000));
    EXPECT_EQ(settled, zel_control::DisplayErrors());
  }
  void Detach() {
    CallStaticVoid(kDesktop, "detach", "(Ljava/awt/Frame;Ljava/awt/Component;)V", frame_, movie_);
  }
  // Puts the component back and binds the movie to it again.
  void AttachAndBind() {
    CallStaticVoid(kDesktop, "attach", "(Ljava/awt/Frame;Ljava/awt/Component;)V", frame_, movie_);
    ASSERT_EQ(0, CallInt(movie_, "bindToWindow", "(Ljava/lang/String;II)I", NewString("zel video"), kW, kH));
  }

  TempDir dir_;
  MediaFile file_;
  jobject movie_ = nullptr;
  jobject frame_ = nullptr;
  X11Probe probe_;
};

TEST_F(AwtCanvasTest, TheFilmIsSeenInTheCanvasFollowsItAndTakesClicks) {
  EXPECT_TRUE(Eventually([&] { return ShowsAFrame(kW, kH); }, 10000));

  // zel's window sits inside the component's X11 window, filling it.
  HWND hwnd = ComponentWindow();
  ASSERT_NE(nullptr, hwnd);
  ASSERT_TRUE(zel_control::FlushDisplay(5000));
  const auto x = static_cast<Window>(zel_control::X11Window(hwnd));
  ASSERT_NE(0u, x);
  const std::vector<int> origin = IntList(CallStaticObject(kDesktop, "origin", "(Ljava/awt/Component;)[I", movie_));
  X11Probe::Geometry g = probe_.GeometryOf(x);
  EXPECT_NE(probe_.root(), g.parent);  // inside AWT's window, not a window of its own
  EXPECT_EQ(origin[0], g.x);
  EXPECT_EQ(origin[1], g.y);
  EXPECT_EQ(kW, g.width);
  EXPECT_EQ(kH, g.height);

  // A click through the X server, 10 and 20 pixels into the canvas.
  probe_.Click(origin[0] + 10, origin[1] + 20);
  std::vector<std::string> clicks;
  EXPECT_TRUE(Eventually([&] {
    clicks = StringList(CallStaticObject(kRecorder, "ofKind", "(I)Ljava/util/List;", 20));
    return !clicks.empty();
  }));
  ASSERT_EQ(1u, clicks.size());
  EXPECT_NE(std::string::npos, clicks[0].find("20:1:10:20")) << clicks[0];

  // The frame grows; the window follows the component, and the video its new destination.
  CallStaticVoid(kDesktop, "resize", "(Ljava/awt/Frame;Ljava/awt/Component;II)V", frame_, movie_, 2 * kW, 2 * kH);
  // On a loaded machine (load average near 20) the resize was seen to take more than five
  // seconds to reach the window, with and without the platform's latest changes.
  EXPECT_TRUE(Eventually(
      [&] {
        zel_control::FlushDisplay(1000);
        const X11Probe::Geometry now = probe_.GeometryOf(x);
        return now.width == 2 * kW && now.height == 2 * kH;
      },
      15000));
  CallVoid(movie_, "setDestinationRect", "(IIII)V", 0, 0, 2 * kW, 2 * kH);
  EXPECT_TRUE(Eventually([&] { return ShowsAFrame(2 * kW, 2 * kH); }, 10000));
}

TEST_F(AwtCanvasTest, TheFilmPlaysOnUnseenWhenAwtDestroysTheCanvasWindowAndIsSeenWhenBoundAgain) {
  HWND hwnd = ShownWindow();
  ASSERT_NE(nullptr, hwnd);

  Detach();
  EXPECT_TRUE(Unseen(hwnd));
  // The film goes on: its position moves and the VMR9 still draws new frames into the window.
  zel_control::Pixels first;
  ASSERT_TRUE(zel_control::WindowPixels(hwnd, &first));
  EXPECT_TRUE(PlaysOn(400));
  EXPECT_TRUE(Eventually([&] {
    zel_control::Pixels now;
    return zel_control::WindowPixels(hwnd, &now) && now.bgr != first.bgr;
  }));
  ExpectNoFurtherErrors();
  EXPECT_EQ(0u, zel_control::X11Window(hwnd));  // not shown anywhere else meanwhile

  AttachAndBind();
  EXPECT_TRUE(Eventually([&] { return ShowsAFrame(kW, kH); }, 10000));
  ASSERT_TRUE(zel_control::FlushDisplay(5000));
  const auto after = static_cast<Window>(zel_control::X11Window(hwnd));
  ASSERT_NE(0u, after);
  EXPECT_NE(probe_.root(), probe_.GeometryOf(after).parent);
}

TEST_F(AwtCanvasTest, FiftyRemovalsWhilePlayingThenTheFrameDisposedLeaveNothingBehind) {
  HWND hwnd = ShownWindow();
  ASSERT_NE(nullptr, hwnd);
  const int serverWindows = probe_.WindowCount();
  const size_t platformWindows = zel_control::Windows().size();
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    Detach();
    AttachAndBind();
  }
  EXPECT_TRUE(Eventually([&] { return ShowsAFrame(kW, kH); }, 10000));
  ASSERT_TRUE(zel_control::FlushDisplay(5000));
  EXPECT_EQ(serverWindows, probe_.WindowCount());
  EXPECT_EQ(platformWindows, zel_control::Windows().size());

  // The frame goes while the film plays; then the graph is taken down without an X error.
  CallStaticVoid(kDesktop, "dispose", "(Ljava/awt/Frame;)V", frame_);
  EXPECT_TRUE(Unseen(hwnd));
  ExpectNoFurtherErrors();
  const uint64_t errors = zel_control::DisplayErrors();
  EXPECT_TRUE(CallBoolean(movie_, "release", "()Z"));
  CallVoid(movie_, "dispose", "()V");
  Env()->DeleteGlobalRef(movie_);
  movie_ = nullptr;
  ASSERT_TRUE(zel_control::FlushDisplay(5000));
  EXPECT_EQ(errors, zel_control::DisplayErrors());
}

}  // namespace
}  // namespace zel_test
