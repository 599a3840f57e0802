// The video painted by zel itself into a real AWT component on the X server, read back as a
// person sees it (java.awt.Robot): GDI mode scales a 4 x 2 frame into 8 x 4 with its top row
// on top; paint mode shows the frame through DirectDraw from the second paint on, with the
// keyed overlay bitmap over it; VMR9 mode shows the mixed picture, a second file blended in.
// The component's drawing surface is never left locked.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control/desktop.h"
#include "control/registry.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/x11_probe.h"

namespace zel_test {
namespace {

constexpr int kGdiPaint = 0x1;
constexpr int kVmr9 = 0x20;
const char kDesktop[] = "de/tavrino/zel/testing/DesktopScenarios";

class AwtPaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string problem = DisplayProblem();
    ASSERT_TRUE(problem.empty()) << problem;
    UseDesktopAwt();
    zel_control::SetRegistryDirectory((dir_.path() / "registry").string());
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    const std::string awt = LibDir() + "/libplatform_jawt.so";
    ASSERT_TRUE(CallStaticBoolean("de/tavrino/zel/DSMovie", "loadAwt", "(Ljava/lang/String;)Z", NewString(awt)));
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
  // A w x h pattern film in a shown component of cw x ch, set up with flags, paused on frame 0.
  void Open(int w, int h, int cw, int ch, int flags) {
    w_ = w;
    h_ = h;
    VideoSpec video;
    video.width = w;
    video.height = h;
    file_ = WriteUncompressedAvi(dir_.path(), "pattern.avi", video, false);
    ASSERT_TRUE(file_.written) << file_.error;
    movie_ = Env()->NewGlobalRef(NewObject("de/tavrino/zel/DSMovie", "()V"));
    frame_ = Env()->NewGlobalRef(CallStaticObject(kDesktop, "show", "(Ljava/awt/Component;IIII)Ljava/awt/Frame;",
                                                  movie_, 320, 220, cw, ch));
    ASSERT_NE(nullptr, frame_);
    ASSERT_TRUE(CallBoolean(movie_, "initialize", "(I)Z", 0));
    ASSERT_EQ(0, CallInt(movie_, "setup", "(Ljava/lang/String;I)I", NewString(file_.path.string()), flags));
    if ((flags & kVmr9) != 0) {
      ASSERT_EQ(0, CallInt(movie_, "bindToWindow", "(Ljava/lang/String;II)I", NewString("zel video"), cw, ch));
    }
    ASSERT_EQ(0, CallInt(movie_, "play", "(F)I", 0.0));
  }
  void Paint() { CallVoid(movie_, "paint", "(Ljava/awt/Graphics;)V", nullptr); }
  std::vector<int> Screen() {
    return IntList(CallStaticObject(kDesktop, "capture", "(Ljava/awt/Component;)[I", movie_));
  }
  // The screen over the component shows frame 0 scaled by `scale` in its top-left corner.
  bool ShowsFirstFrame(int width, int scale) {
    const std::vector<int> shown = Screen();
    for (int y = 0; y < h_ * scale; ++y) {
      for (int x = 0; x < w_ * scale; ++x) {
        const size_t i = static_cast<size_t>(y) * width + x;
        if (i >= shown.size() ||
            (static_cast<uint32_t>(shown[i]) & 0xFFFFFF) != PackedRgb(PatternPixel(0, x / scale, y / scale, w_, h_))) {
          return false;
        }
      }
    }
    return true;
  }
  bool PaintUntilShown(int width, int scale) {
    return Eventually([&] {
      Paint();
      zel_control::FlushDisplay(1000);
      return ShowsFirstFrame(width, scale);
    }, 10000);
  }
  void ExpectNoLockHeld() {
    for (const zel_control::JawtSurfaceState& s : zel_control::JawtSurfaces()) {
      EXPECT_EQ(s.lockCount, 0);
      EXPECT_EQ(s.openInfos, 0);
      EXPECT_EQ(s.foreignUnlocks, 0);
      EXPECT_EQ(s.unbalancedUnlocks, 0);
    }
  }

  TempDir dir_;
  MediaFile file_;
  jobject movie_ = nullptr;
  jobject frame_ = nullptr;
  int w_ = 0;
  int h_ = 0;
};

TEST_F(AwtPaintTest, GdiModeScalesTheFrameIntoTheComponent) {
  Open(4, 2, 8, 4, kGdiPaint);
  CallVoid(movie_, "setDestinationRect", "(IIII)V", 0, 0, 8, 4);
  EXPECT_TRUE(PaintUntilShown(8, 2)) << "the 4 x 2 frame is not on the screen at 8 x 4, top row on top";
  ExpectNoLockHeld();
}

TEST_F(AwtPaintTest, PaintModeShowsTheFrameAndTheKeyedOverlay) {
  constexpr int kW = 32, kH = 16;
  Open(kW, kH, kW, kH, 0);
  Paint();  // attaches
  CallVoid(movie_, "redeliver", "()V");
  ASSERT_TRUE(PaintUntilShown(kW, 1));
  ExpectNoLockHeld();

  // Green and black (the key) over the left half: green on the first quarter, the film beside it.
  JNIEnv* env = Env();
  jobject controls = NewObject("de/tavrino/zel/rc/DirectDrawControls", "(Lde/tavrino/zel/DSFiltergraph;)V", movie_);
  jbyteArray pixels = env->NewByteArray(8);
  const jbyte javaPixels[8] = {0, 0, -1, 0, 0, 0, 0, 0};
  env->SetByteArrayRegion(pixels, 0, 8, javaPixels);
  jintArray dims = env->NewIntArray(8);
  const jint d[8] = {0, 0, 2, 1, 0, 0, kW / 2, kH};
  env->SetIntArrayRegion(dims, 0, 8, d);
  ASSERT_TRUE(CallBoolean(controls, "setOverlay", "([B[II)Z", pixels, dims, 0));
  CallVoid(movie_, "redeliver", "()V");
  EXPECT_TRUE(Eventually([&] {
    Paint();
    zel_control::FlushDisplay(1000);
    const std::vector<int> s = Screen();
    auto at = [&](int x, int y) { return static_cast<uint32_t>(s[static_cast<size_t>(y * kW + x)]) & 0xFFFFFF; };
    return s.size() == static_cast<size_t>(kW * kH) && at(0, 0) == 0x00FF00 && at(kW / 4 - 1, kH - 1) == 0x00FF00 &&
           at(kW / 4, 0) == PackedRgb(PatternPixel(0, kW / 4, 0, kW, kH)) &&
           at(kW - 1, kH - 1) == PackedRgb(PatternPixel(0, kW - 1, kH - 1, kW, kH));
  }, 10000)) << "the overlay with its key punched through is not on the screen";
  ExpectNoLockHeld();
  // A new destination: attached again by the next paint, then the film (its overlay bitmap
  // went with the old surfaces) is on the screen again.
  CallVoid(movie_, "setDestinationRect", "(IIII)V", 0, 0, kW, kH);
  Paint();
  CallVoid(movie_, "redeliver", "()V");
  EXPECT_TRUE(PaintUntilShown(kW, 1));
  ExpectNoLockHeld();
  env->DeleteLocalRef(dims);
  env->DeleteLocalRef(pixels);
  env->DeleteLocalRef(controls);
}

TEST_F(AwtPaintTest, Vmr9ShowsWhatFillBufferHandsJavaWithASecondFileBlended) {
  constexpr int kW = 64, kH = 48;
  Open(kW, kH, kW, kH, kVmr9);
  VideoSpec small;
  small.width = 32;
  small.height = 24;
  const MediaFile second = WriteUncompressedAvi(dir_.path(), "small.avi", small, false);
  ASSERT_TRUE(second.written) << second.error;
  jobject controls = NewObject("de/tavrino/zel/rc/VMRControls", "(Lde/tavrino/zel/DSFiltergraph;)V", movie_);
  ASSERT_TRUE(CallBoolean(controls, "addFile", "(Ljava/lang/String;I)Z", NewString(second.path.string()), 1));
  JNIEnv* env = Env();
  jintArray values = env->NewIntArray(5);
  const jint place[5] = {1, 16, 12, 32, 24};
  env->SetIntArrayRegion(values, 0, 5, place);
  ASSERT_TRUE(CallBoolean(controls, "control", "(I[I)Z", 4, values));
  const jint half[5] = {1, 50, 0, 0, 0};
  env->SetIntArrayRegion(values, 0, 5, half);
  ASSERT_TRUE(CallBoolean(controls, "control", "(I[I)Z", 1, values));
  ASSERT_EQ(0, CallInt(movie_, "play", "(F)I", 0.0));
  // What Java is handed is what the screen shows, the blended rectangle included.
  jbyteArray buffer = env->NewByteArray(kW * kH * 4);
  EXPECT_TRUE(Eventually([&] {
    zel_control::FlushDisplay(1000);
    CallInt(movie_, "fillBuffer", "([B)I", buffer);
    std::vector<uint8_t> bytes(static_cast<size_t>(kW * kH * 4));
    env->GetByteArrayRegion(buffer, 0, kW * kH * 4, reinterpret_cast<jbyte*>(bytes.data()));
    const std::vector<int> s = Screen();
    if (s.size() != static_cast<size_t>(kW * kH)) return false;
    for (size_t i = 0; i < s.size(); ++i) {
      const uint32_t image = (uint32_t{bytes[i * 4 + 3]} << 16) | (uint32_t{bytes[i * 4 + 2]} << 8) | bytes[i * 4 + 1];
      if ((static_cast<uint32_t>(s[i]) & 0xFFFFFF) != image) return false;
    }
    // And the rectangle differs from the film around it: the second input is in it.
    return bytes[(12 * kW + 16) * 4 + 1] != bytes[(12 * kW + 15) * 4 + 1] ||
           bytes[(12 * kW + 16) * 4 + 2] != bytes[(12 * kW + 15) * 4 + 2];
  }, 10000));
  // The bitmap layer, green, moved by Java to the top-left quarter: seen there, the film beside it.
  jbyteArray pixels = env->NewByteArray(16);
  const jbyte green[16] = {0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0};
  env->SetByteArrayRegion(pixels, 0, 16, green);
  jintArray dims = env->NewIntArray(8);
  const jint d[8] = {0, 0, 2, 2, 0, 0, 2, 2};
  env->SetIntArrayRegion(dims, 0, 8, d);
  ASSERT_TRUE(CallBoolean(controls, "setBitmap", "([B[IIF)Z", pixels, dims, -1, 1.0f));
  ASSERT_TRUE(CallBoolean(controls, "moveBitmap", "(FFFFIF)Z", 0.0f, 0.0f, 32.0f, 24.0f, -1, 1.0f));
  EXPECT_TRUE(Eventually([&] {
    zel_control::FlushDisplay(1000);
    const std::vector<int> s = Screen();
    auto at = [&](int x, int y) { return static_cast<uint32_t>(s[static_cast<size_t>(y * kW + x)]) & 0xFFFFFF; };
    return s.size() == static_cast<size_t>(kW * kH) && at(0, 0) == 0x00FF00 && at(31, 23) == 0x00FF00 &&
           at(32, 24) != 0x00FF00 && at(kW - 1, kH - 1) != 0x00FF00;
  }, 10000)) << "the moved layer is not where Java put it";
  env->DeleteLocalRef(dims);
  env->DeleteLocalRef(pixels);
  env->DeleteLocalRef(buffer);
  env->DeleteLocalRef(values);
  env->DeleteLocalRef(controls);
}

}  // namespace
}  // namespace zel_test
