// Painting into the Java component from Java, in memory: the names doPaint reads, GDI mode
// (the frame scaled into the component, once per new frame), paint mode (DirectDraw: attached
// by the first paint, shown by the next, the keyed overlay bitmap from DirectDrawControls, a
// re-attach after a new destination), and the JAWT surfaces locked only inside each native.
#include <gtest/gtest.h>

#include <jawt.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control/clock.h"
#include "control/ddraw.h"
#include "control/desktop.h"
#include "control/registry.h"
#include "output/dib.h"
#include "output/jawt_bridge.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

constexpr int kGdiPaint = 0x1;
const char kMovie[] = "de/tavrino/zel/DSMovie";

uint32_t Colour(const zel_test::Rgb& c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

TEST(PaintNames, TheComponentsNameIsReadAsANumberInBaseZero) {
  struct Case {
    const char* name;
    INT_PTR address;
  };
  const Case cases[] = {
      {"0x1A2B", 0x1A2B},   {"123abc", 123},  {"0755", 0755}, {"canvas0", 0},
      {"", 0},              {" 42", 42},      {"0x7f12345678ab", static_cast<INT_PTR>(0x7f12345678abLL)},
      {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GraphAddressFromName(c.name), c.address) << (c.name ? c.name : "null");
}

TEST(PaintPixels, FourBytePixelsTurnLeft) {
  // 1 2 3 4 becomes 2 3 4 1, pixel by pixel over every row.
  BYTE pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  RotatePixelsLeft(pixels, 2, 2);
  const BYTE want[16] = {2, 3, 4, 1, 6, 7, 8, 5, 10, 11, 12, 9, 14, 15, 16, 13};
  EXPECT_EQ(0, memcmp(pixels, want, sizeof want));
  RotatePixelsLeft(pixels, 0, 2);  // nothing for a zero size
  EXPECT_EQ(0, memcmp(pixels, want, sizeof want));
}

class JavaPaintTest : public testing::Test {
 protected:
  void SetUp() override {
    zel_control::SetRegistryDirectory((dir_.path() / "registry").string());
    zel_control::SetClockScale(10);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(zel_test::CallStaticBoolean(kMovie, "loadAwt", "(Ljava/lang/String;)Z",
                                            zel_test::NewString(zel_test::LibDir() + "/libplatform_jawt.so")));
    dd_ = zel_control::DirectDrawObjects();
  }
  void TearDown() override {
    if (movie_ != nullptr) Close();
    zel_control::ResetClock();
    CoUninitialize();
  }
  // A movie of a w x h pattern file in a component of cw x ch (the video's size unless given),
  // set up with flags and paused on its first frame.
  void Open(int w, int h, int flags, int cw = 0, int ch = 0) {
    zel_test::VideoSpec video;
    video.width = w;
    video.height = h;
    file_ = zel_test::WriteUncompressedAvi(dir_.path(), "pattern" + std::to_string(w) + ".avi", video, false);
    ASSERT_TRUE(file_.written) << file_.error;
    JNIEnv* env = zel_test::Env();
    jobject local = zel_test::NewObject(kMovie, "()V");
    movie_ = env->NewGlobalRef(local);
    env->DeleteLocalRef(local);
    zel_test::CallVoid(movie_, "setSize", "(II)V", cw > 0 ? cw : w, ch > 0 ? ch : h);
    ASSERT_TRUE(zel_test::CallBoolean(movie_, "initialize", "(I)Z", 0));
    ASSERT_EQ(0, zel_test::CallInt(movie_, "setup", "(Ljava/lang/String;I)I", zel_test::NewString(file_.path.string()),
                                   flags));
    ASSERT_EQ(0, zel_test::CallInt(movie_, "play", "(F)I", 0.0));
    window_ = WindowOfComponent();
    ASSERT_NE(nullptr, window_);
  }
  void Close() {
    zel_test::CallBoolean(movie_, "release", "()Z");
    zel_test::CallVoid(movie_, "dispose", "()V");
    zel_test::Env()->DeleteGlobalRef(movie_);
    movie_ = nullptr;
  }
  void Paint() { zel_test::CallVoid(movie_, "paint", "(Ljava/awt/Graphics;)V", nullptr); }
  // The window the platform's JAWT made for the component, read the way zel reads it (through
  // the AWT library by path: this binary's copy of zel never loaded it).
  HWND WindowOfComponent() {
    HMODULE library = LoadLibraryA((zel_test::LibDir() + "/libplatform_jawt.so").c_str());
    if (library == nullptr) return nullptr;
    using GetAwtFn = jboolean(JNICALL*)(JNIEnv*, JAWT*);
    auto getAwt = reinterpret_cast<GetAwtFn>(reinterpret_cast<void*>(GetProcAddress(library, "_JAWT_GetAWT@8")));
    JAWT awt{};
    awt.version = JAWT_VERSION_1_4;
    HWND window = nullptr;
    if (getAwt != nullptr && getAwt(zel_test::Env(), &awt)) {
      JAWT_DrawingSurface* surface = awt.GetDrawingSurface(zel_test::Env(), movie_);
      window = WindowOfSurface(surface);
      if (surface != nullptr) awt.FreeDrawingSurface(surface);
    }
    FreeLibrary(library);
    return window;
  }
  zel_control::Pixels Shown() {
    zel_control::Pixels px;
    EXPECT_TRUE(zel_control::WindowPixels(window_, &px));
    return px;
  }
  // Paints until the component shows pattern frame 0 at `scale` (bounded); true once it does.
  bool PaintUntilFrameShown(int w, int h, int scale) {
    for (int i = 0; i < 200; ++i) {
      Paint();
      const zel_control::Pixels px = Shown();
      bool all = px.width >= w * scale && px.height >= h * scale;
      for (int y = 0; all && y < h * scale; ++y) {
        for (int x = 0; all && x < w * scale; ++x) {
          all = px.At(x, y) == Colour(zel_test::PatternPixel(0, x / scale, y / scale, w, h));
        }
      }
      if (all) return true;
      Sleep(5);
    }
    return false;
  }
  // Marks every pixel of the window with one colour, so a paint that draws nothing shows.
  void Mark(uint32_t colour) {
    HDC dc = GetDC(window_);
    const DWORD pixel = colour;
    BITMAPINFO one = {};
    one.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    StretchDIBits(dc, 0, 0, 200, 200, 0, 0, 1, 1, &pixel, &one, DIB_RGB_COLORS, SRCCOPY);
    ReleaseDC(window_, dc);
  }
  void ExpectNoLockHeld() {
    zel_control::JawtSurfaceState s;
    ASSERT_TRUE(zel_control::JawtSurfaceOf(window_, &s));
    EXPECT_EQ(s.lockCount, 0);
    EXPECT_EQ(s.openInfos, 0);
    EXPECT_EQ(s.foreignUnlocks, 0);
    EXPECT_EQ(s.unbalancedUnlocks, 0);
  }

  zel_test::TempDir dir_;
  zel_test::MediaFile file_;
  jobject movie_ = nullptr;
  HWND window_ = nullptr;
  zel_control::DirectDrawObjectCounts dd_;
};

TEST_F(JavaPaintTest, GdiModeScalesTheFrameIntoTheComponentOncePerFrame) {
  Open(4, 2, kGdiPaint, 8, 4);
  zel_test::CallVoid(movie_, "setDestinationRect", "(IIII)V", 0, 0, 8, 4);
  ASSERT_TRUE(PaintUntilFrameShown(4, 2, 2)) << "the 4 x 2 frame never showed at 8 x 4, top row on top";
  // No new frame: the next paint draws nothing.
  Mark(0x123456);
  Paint();
  EXPECT_EQ(Shown().At(0, 0), 0x123456u);
  EXPECT_EQ(Shown().At(7, 3), 0x123456u);
  // A frame delivered again is painted again.
  zel_test::CallVoid(movie_, "redeliver", "()V");
  EXPECT_TRUE(PaintUntilFrameShown(4, 2, 2));
  ExpectNoLockHeld();
  zel_control::JawtSurfaceState s;
  ASSERT_TRUE(zel_control::JawtSurfaceOf(window_, &s));
  EXPECT_EQ(s.openSurfaces, 0);  // every paint gives its surface back
  EXPECT_EQ(zel_control::DirectDrawObjects().objects, dd_.objects);  // no DirectDraw in GDI mode
}

TEST_F(JavaPaintTest, PaintModeAttachesOnTheFirstPaintAndShowsWithTheKeyedOverlay) {
  constexpr int kW = 32, kH = 16;
  Open(kW, kH, 0);
  Mark(0x123456);
  Paint();  // attaches: DirectDraw is built, nothing is shown
  EXPECT_EQ(zel_control::DirectDrawObjects().objects, dd_.objects + 1);
  EXPECT_EQ(Shown().At(0, 0), 0x123456u);
  ExpectNoLockHeld();
  zel_test::CallVoid(movie_, "redeliver", "()V");  // the paused frame again, now into DirectDraw
  ASSERT_TRUE(PaintUntilFrameShown(kW, kH, 1));

  // The overlay: a 2 x 1 bitmap (Java's pixels are unused, blue, green, red) of green and
  // black over the left half, black the key.
  JNIEnv* env = zel_test::Env();
  jobject controls = zel_test::NewObject("de/tavrino/zel/rc/DirectDrawControls", "(Lde/tavrino/zel/DSFiltergraph;)V",
                                         movie_);
  ASSERT_NE(nullptr, controls);
  const jbyte javaPixels[8] = {0, 0, static_cast<jbyte>(255), 0, 0, 0, 0, 0};
  jbyteArray pixels = env->NewByteArray(8);
  env->SetByteArrayRegion(pixels, 0, 8, javaPixels);
  const jint dimsIn[8] = {0, 0, 2, 1, 0, 0, kW / 2, kH};
  jintArray dims = env->NewIntArray(8);
  env->SetIntArrayRegion(dims, 0, 8, dimsIn);
  ASSERT_TRUE(zel_test::CallBoolean(controls, "setOverlay", "([B[II)Z", pixels, dims, 0));
  jbyte after[8];
  env->GetByteArrayRegion(pixels, 0, 8, after);
  const jbyte turned[8] = {0, static_cast<jbyte>(255), 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, memcmp(after, turned, 8));  // the Java array holds the reordered pixels
  zel_test::CallVoid(movie_, "redeliver", "()V");
  bool composed = false;
  for (int i = 0; i < 200 && !composed; ++i) {
    Paint();
    const zel_control::Pixels px = Shown();
    composed = px.At(0, 0) == 0x00FF00 && px.At(kW / 4 - 1, kH - 1) == 0x00FF00 &&
               px.At(kW / 4, 0) == Colour(zel_test::PatternPixel(0, kW / 4, 0, kW, kH)) &&
               px.At(kW - 1, kH - 1) == Colour(zel_test::PatternPixel(0, kW - 1, kH - 1, kW, kH));
    if (!composed) Sleep(5);
  }
  EXPECT_TRUE(composed) << "green over the first quarter, the video through the black key";
  // Too few pixels for the size the dims give: refused before a byte is read.
  const jint huge[8] = {0, 0, 1000, 1000, 0, 0, 10, 10};
  env->SetIntArrayRegion(dims, 0, 8, huge);
  EXPECT_FALSE(zel_test::CallBoolean(controls, "setOverlay", "([B[II)Z", pixels, dims, 0));
  jintArray shortDims = env->NewIntArray(4);
  EXPECT_FALSE(zel_test::CallBoolean(controls, "setOverlay", "([B[II)Z", pixels, shortDims, 0));

  // A new destination: the next paint attaches again (the old DirectDraw given back first).
  zel_test::CallVoid(movie_, "setDestinationRect", "(IIII)V", 0, 0, kW, kH);
  Mark(0x123456);
  Paint();
  EXPECT_EQ(Shown().At(kW - 1, kH - 1), 0x123456u);
  EXPECT_EQ(zel_control::DirectDrawObjects().objects, dd_.objects + 1);
  zel_test::CallVoid(movie_, "redeliver", "()V");
  // The overlay layer stays on, its bitmap went with the old surfaces: the frame alone.
  EXPECT_TRUE(PaintUntilFrameShown(kW, kH, 1));
  ExpectNoLockHeld();

  // A full-screen switch gives DirectDraw back; the next paint builds it again.
  zel_test::CallVoid(movie_, "goFullScreen", "(Ljava/awt/Component;)V", movie_);
  EXPECT_EQ(zel_control::DirectDrawObjects().objects, dd_.objects);
  zel_test::CallVoid(movie_, "leaveFullScreen", "(Ljava/awt/Component;)V", movie_);
  Paint();
  EXPECT_EQ(zel_control::DirectDrawObjects().objects, dd_.objects + 1);
  ExpectNoLockHeld();

  // Teardown gives DirectDraw back; the overlay asked to keep the component's surface.
  HWND window = window_;
  Close();
  EXPECT_EQ(zel_control::DirectDrawObjects().objects, dd_.objects);
  EXPECT_EQ(zel_control::DirectDrawObjects().surfaces, dd_.surfaces);
  zel_control::JawtSurfaceState s;
  ASSERT_TRUE(zel_control::JawtSurfaceOf(window, &s));
  EXPECT_EQ(s.lockCount, 0);
  EXPECT_EQ(s.openSurfaces, 1);
  env->DeleteLocalRef(shortDims);
  env->DeleteLocalRef(dims);
  env->DeleteLocalRef(pixels);
  env->DeleteLocalRef(controls);
}

TEST_F(JavaPaintTest, AComponentNamingNoGraphPaintsNothing) {
  Open(4, 2, kGdiPaint);
  zel_test::CallVoid(movie_, "setDestinationRect", "(IIII)V", 0, 0, 4, 2);
  Mark(0x123456);
  for (const char* name : {"0", "canvas0", "0x10", "12345678"}) {
    zel_test::CallVoid(movie_, "setName", "(Ljava/lang/String;)V", zel_test::NewString(name));
    Paint();
    EXPECT_EQ(Shown().At(0, 0), 0x123456u) << name;
  }
  const jlong handle = zel_test::CallLong(movie_, "getHandle", "()J");
  zel_test::CallVoid(movie_, "setName", "(Ljava/lang/String;)V", zel_test::NewString(std::to_string(handle)));
  EXPECT_TRUE(PaintUntilFrameShown(4, 2, 1));
}

TEST_F(JavaPaintTest, WithoutASurfaceALockOrItsInformationNothingIsPaintedOrAttached) {
  const zel_control::JawtFault faults[] = {zel_control::JawtFault::kNoSurface, zel_control::JawtFault::kLockError,
                                           zel_control::JawtFault::kNoInfo};
  for (int flags : {kGdiPaint, 0}) {
    SCOPED_TRACE(flags);
    Open(8, 4, flags);
    zel_test::CallVoid(movie_, "redeliver", "()V");
    jobject controls = zel_test::NewObject("de/tavrino/zel/rc/DirectDrawControls",
                                           "(Lde/tavrino/zel/DSFiltergraph;)V", movie_);
    Mark(0x123456);
    for (zel_control::JawtFault fault : faults) {
      SCOPED_TRACE(static_cast<int>(fault));
      zel_control::SetJawtFault(fault);
      for (int i = 0; i < 5; ++i) Paint();
      if (flags == 0 && fault == zel_control::JawtFault::kNoSurface) {
        EXPECT_FALSE(zel_test::CallBoolean(controls, "setOverlay", "([B[II)Z", nullptr, nullptr, 0));
      }
      zel_control::SetJawtFault(zel_control::JawtFault::kNone);
      EXPECT_EQ(Shown().At(0, 0), 0x123456u);
      EXPECT_EQ(zel_control::DirectDrawObjects().objects, dd_.objects);  // nothing attached
      ExpectNoLockHeld();
    }
    // Once the surface answers again, painting goes on.
    if (flags == 0) Paint();
    zel_test::CallVoid(movie_, "redeliver", "()V");
    EXPECT_TRUE(PaintUntilFrameShown(8, 4, 1));
    zel_test::Env()->DeleteLocalRef(controls);
    Close();
  }
}

// Run in a process of its own (as ctest runs each test): the AWT library loads once per process.
TEST(JawtLoading, ALibraryWithoutTheEntryLoadsNothingAndTheNativesWaitForARealOne) {
  JNIEnv* env = zel_test::Env();
  // libplatform.so is a library without JAWT_GetAWT.
  const bool loaded = zel_test::CallStaticBoolean(kMovie, "loadAwt", "(Ljava/lang/String;)Z",
                                                  zel_test::NewString(zel_test::LibDir() + "/libplatform.so"));
  if (loaded) GTEST_SKIP() << "the AWT library was loaded earlier in this process";
  EXPECT_FALSE(zel_test::CallStaticBoolean(kMovie, "loadAwt", "(Ljava/lang/String;)Z",
                                           zel_test::NewString(zel_test::LibDir() + "/no-such-library.so")));
  // Before a successful load the JAWT natives do nothing and answer their failure.
  jobject movie = zel_test::NewObject(kMovie, "()V");
  zel_test::CallVoid(movie, "paint", "(Ljava/awt/Graphics;)V", nullptr);
  EXPECT_EQ(zel_test::CallInt(movie, "bindToWindow", "(Ljava/lang/String;II)I", zel_test::NewString("x"), 8, 8), -1);
  EXPECT_TRUE(zel_control::JawtSurfaces().empty());
  EXPECT_TRUE(zel_test::CallStaticBoolean(kMovie, "loadAwt", "(Ljava/lang/String;)Z",
                                          zel_test::NewString(zel_test::LibDir() + "/libplatform_jawt.so")));
  zel_test::CallVoid(movie, "dispose", "()V");
  env->DeleteLocalRef(movie);
}

}  // namespace
