// The DirectDraw painter of paint mode on the platform's DirectDraw: the letterbox band and the
// window it is shown in, the colour-keyed overlay composed over the frame, the rectangles Java
// moves, loss and busy surfaces rebuilt, and every object given back.
#include <gtest/gtest.h>

#include <ddraw.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "control/ddraw.h"
#include "control/desktop.h"
#include "output/ddraw_overlay.h"
#include "output/dib.h"
#include "support/test_window.h"

namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00;

// A frame DIB as frame delivery makes it (24 bits, bottom-up) of one colour.
HBITMAP SolidFrame(int width, int height, uint32_t colour) {
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
  auto* p = static_cast<BYTE*>(bits);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      BYTE* px = p + y * stride + x * 3;
      px[0] = static_cast<BYTE>(colour);
      px[1] = static_cast<BYTE>(colour >> 8);
      px[2] = static_cast<BYTE>(colour >> 16);
    }
  }
  return dib;
}

class DirectDrawOverlayTest : public testing::Test {
 protected:
  void SetUp() override {
    gdi_ = zel_control::GdiObjects();
    dd_ = zel_control::DirectDrawObjects();
  }
  void TearDown() override {
    for (HBITMAP b : frames_) DeleteObject(b);
    for (HWND w : windows_) DestroyWindow(w);
    zel_control::SetDirectDrawSurfacesBusy(false);
    const zel_control::DirectDrawObjectCounts dd = zel_control::DirectDrawObjects();
    EXPECT_EQ(dd.objects, dd_.objects);
    EXPECT_EQ(dd.surfaces, dd_.surfaces);
    EXPECT_EQ(dd.clippers, dd_.clippers);
    EXPECT_EQ(zel_control::GdiObjects().bitmaps, gdi_.bitmaps);
    EXPECT_EQ(zel_control::GdiObjects().dcs, gdi_.dcs);
  }
  HWND Window(int width, int height) {
    windows_.push_back(zel_test::MakeTestWindow(L"java", WS_POPUP | WS_VISIBLE, 30, 40, width, height));
    return windows_.back();
  }
  HBITMAP Frame(int width, int height, uint32_t colour) {
    frames_.push_back(SolidFrame(width, height, colour));
    return frames_.back();
  }
  static zel_control::Pixels Shown(HWND window) {
    zel_control::Pixels px;
    EXPECT_TRUE(zel_control::WindowPixels(window, &px));
    return px;
  }

  std::vector<HWND> windows_;
  std::vector<HBITMAP> frames_;
  zel_control::GdiObjectCounts gdi_;
  zel_control::DirectDrawObjectCounts dd_;
};

TEST_F(DirectDrawOverlayTest, TheLetterboxBandFollowsThePictureAspect) {
  struct Case {
    int width, height, ax, ay;
    bool letterbox;
    int top, band;
  };
  const Case cases[] = {
      {720, 576, 16, 9, true, 85, 405},
      {640, 480, 4, 3, false, 0, 480},
      {640, 480, 0, 0, false, 0, 480},
      {640, 480, 1, 1, false, 0, 480},  // a square aspect is none
  };
  HWND window = Window(64, 48);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ax);
    CDirectDrawOverlay overlay;
    ASSERT_EQ(overlay.init(window, c.width, c.height, c.ax, c.ay), S_OK);
    EXPECT_EQ(overlay.letterbox, c.letterbox);
    if (c.letterbox) {
      EXPECT_EQ(overlay.letterboxTop, c.top);
      EXPECT_EQ(overlay.letterboxHeight, c.band);
    }
    overlay.release();
  }
}

TEST_F(DirectDrawOverlayTest, APresentedLetterboxedFrameFillsItsBandOfTheWindow) {
  HWND window = Window(360, 300);
  CDirectDrawOverlay overlay;
  ASSERT_EQ(overlay.init(window, 720, 576, 16, 9), S_OK);
  ASSERT_EQ(overlay.drawFrame(Frame(720, 576, kRed), nullptr), 0);
  ASSERT_TRUE(overlay.present());
  EXPECT_FLOAT_EQ(overlay.windowScale, 0.5f);
  const zel_control::Pixels px = Shown(window);
  for (int y : {0, 41, 42, 100, 244, 245, 299}) {
    const uint32_t want = y >= 42 && y < 245 ? kRed : 0;
    EXPECT_EQ(px.At(0, y), want) << y;
    EXPECT_EQ(px.At(359, y), want) << y;
  }
  overlay.release();
  overlay.release();  // a second release does nothing
  EXPECT_EQ(overlay.directDraw, nullptr);
  EXPECT_FALSE(overlay.present());
}

TEST_F(DirectDrawOverlayTest, TheOverlayIsComposedWithItsKeyPunchedThrough) {
  HWND window = Window(4, 2);
  struct Case {
    int javaKey;
    DWORD stored;
    uint32_t greenShows;  // what the window shows where the overlay is green
    uint32_t blackShows;  // and where it is black
  };
  // 0xFFF6ED keys nothing; 0 makes black the key; any other colour keeps its top byte set.
  const Case cases[] = {{0xFFF6ED, 0xFFFFF6ED, kGreen, 0}, {0, 0, kGreen, kRed}, {0x00FF00, 0xFF00FF00, kRed, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.javaKey);
    CDirectDrawOverlay overlay;
    ASSERT_EQ(overlay.setOverlayBitmap(nullptr, nullptr, 0, 1.0f), E_FAIL);  // nothing to lay it on yet
    ASSERT_EQ(overlay.init(window, 4, 2, 0, 0), S_OK);
    ASSERT_EQ(overlay.enableOverlay(), S_OK);
    // A 2 x 1 bitmap (four bytes a pixel as Java's array holds them once reordered): green,
    // black; drawn over the top-left of the frame.
    const BYTE pixels[8] = {0, 255, 0, 0, 0, 0, 0, 0};
    const int dims[8] = {0, 0, 2, 1, 0, 0, 2, 1};
    ASSERT_EQ(overlay.setOverlayBitmap(pixels, dims, c.javaKey, 1.0f), S_OK);
    EXPECT_EQ(overlay.colourKey, c.stored);
    ASSERT_EQ(overlay.drawFrame(Frame(4, 2, kRed), nullptr), 0);
    ASSERT_TRUE(overlay.present());
    zel_control::Pixels px = Shown(window);
    EXPECT_EQ(px.At(0, 0), c.greenShows);
    EXPECT_EQ(px.At(1, 0), c.blackShows);
    EXPECT_EQ(px.At(2, 0), kRed);
    EXPECT_EQ(px.At(0, 1), kRed);
    // Null pixels take the bitmap away: the frame alone.
    ASSERT_EQ(overlay.setOverlayBitmap(nullptr, nullptr, 0, 1.0f), S_OK);
    ASSERT_TRUE(overlay.present());
    px = Shown(window);
    EXPECT_EQ(px.At(0, 0), kRed);
    // A bitmap of another size makes a new bitmap and surface.
    const int bigger[8] = {0, 0, 1, 2, 0, 0, 1, 2};
    ASSERT_EQ(overlay.setOverlayBitmap(pixels, bigger, c.javaKey, 1.0f), S_OK);
    EXPECT_EQ(overlay.overlaySourceRect.bottom, 2);
    overlay.release();
  }
}

TEST_F(DirectDrawOverlayTest, RectanglesMoveTheVideoTheOverlayAndThePicture) {
  HWND window = Window(64, 48);
  CDirectDrawOverlay overlay;
  const int insets[5] = {2, 10, 20, 640, 480};
  EXPECT_EQ(overlay.setRects(4, insets), E_FAIL);  // no DirectDraw yet
  ASSERT_EQ(overlay.init(window, 640, 480, 0, 0), S_OK);
  ASSERT_EQ(overlay.setRects(4, insets), S_OK);
  EXPECT_EQ(overlay.offsetX, 10);
  EXPECT_EQ(overlay.offsetY, 20);
  EXPECT_FLOAT_EQ(overlay.scaleX, 1.0f);
  EXPECT_FLOAT_EQ(overlay.scaleY, 1.0f);
  const int video[5] = {0, 160, 120, 480, 360};
  ASSERT_EQ(overlay.setRects(4, video), S_OK);
  EXPECT_EQ(overlay.frameDestRect.left, 160);
  EXPECT_EQ(overlay.frameDestRect.bottom, 360);
  const int half[5] = {2, 0, 0, 320, 240};
  ASSERT_EQ(overlay.setRects(4, half), S_OK);
  EXPECT_FLOAT_EQ(overlay.scaleX, 0.5f);
  const int other[5] = {9, 1, 2, 3, 4};
  EXPECT_EQ(overlay.setRects(4, other), S_OK);
  EXPECT_EQ(overlay.setRects(3, video), S_OK);  // any other op: nothing
  EXPECT_EQ(overlay.frameDestRect.left, 160);
  overlay.release();
}

TEST_F(DirectDrawOverlayTest, TheHalfScaleSizesThePictureWhereverTheWindowIs) {
  HWND window = Window(40, 20);
  CDirectDrawOverlay overlay;
  ASSERT_EQ(overlay.init(window, 40, 20, 0, 0), S_OK);
  const int half[5] = {2, 0, 0, 20, 10};
  ASSERT_EQ(overlay.setRects(4, half), S_OK);
  ASSERT_EQ(overlay.drawFrame(Frame(40, 20, kRed), nullptr), 0);
  ASSERT_TRUE(overlay.present());
  // The window is not at the screen's corner: the scale is of the picture's size.
  const zel_control::Pixels px = Shown(window);
  EXPECT_EQ(px.At(19, 9), kRed);
  EXPECT_EQ(px.At(20, 9), 0u);
  EXPECT_EQ(px.At(19, 10), 0u);
  overlay.release();
}

TEST_F(DirectDrawOverlayTest, LostAndBusySurfacesAreRebuiltWithoutLeaks) {
  HWND window = Window(8, 4);
  CDirectDrawOverlay overlay;
  ASSERT_EQ(overlay.init(window, 8, 4, 0, 0), S_OK);
  const zel_control::DirectDrawObjectCounts live = zel_control::DirectDrawObjects();
  HBITMAP frame = Frame(8, 4, kRed);

  // Lost under drawFrame: reported, then rebuilt at once.
  zel_control::LoseDirectDrawSurfaces();
  EXPECT_EQ(overlay.drawFrame(frame, nullptr), -1);
  EXPECT_FALSE(overlay.lost);
  EXPECT_EQ(overlay.drawFrame(frame, nullptr), 0);
  EXPECT_TRUE(overlay.present());

  // Lost under present: false, and the next frame releases before it builds again.
  zel_control::LoseDirectDrawSurfaces();
  EXPECT_FALSE(overlay.present());
  EXPECT_TRUE(overlay.lost);
  EXPECT_FALSE(overlay.present());  // nothing is shown until a frame rebuilt it
  EXPECT_EQ(overlay.drawFrame(frame, nullptr), 0);
  EXPECT_TRUE(overlay.present());
  EXPECT_EQ(Shown(window).At(7, 3), kRed);

  // Busy: the frame is dropped and the surfaces made anew; once free, frames flow again.
  zel_control::SetDirectDrawSurfacesBusy(true);
  EXPECT_EQ(overlay.drawFrame(frame, nullptr), -1);
  zel_control::SetDirectDrawSurfacesBusy(false);
  EXPECT_EQ(overlay.drawFrame(frame, nullptr), 0);
  EXPECT_TRUE(overlay.present());

  // Rebuilding never piles up objects.
  const zel_control::DirectDrawObjectCounts after = zel_control::DirectDrawObjects();
  EXPECT_EQ(after.objects, live.objects);
  EXPECT_EQ(after.surfaces, live.surfaces);
  EXPECT_EQ(after.clippers, live.clippers);
  overlay.release();
}

TEST_F(DirectDrawOverlayTest, ErrorNamesAreThoseOfTheHeader) {
  struct Case {
    HRESULT hr;
    const char* name;
  };
  const Case cases[] = {{DDERR_GENERIC, "DDERR_GENERIC"},           {DDERR_SURFACELOST, "DDERR_SURFACELOST"},
                        {DDERR_SURFACEBUSY, "DDERR_SURFACEBUSY"},   {DDERR_INVALIDRECT, "DDERR_INVALIDRECT"},
                        {DDERR_NOTPAGELOCKED, "DDERR_NOTPAGELOCKED"}, {DDERR_ALREADYINITIALIZED, "Unknown Error"},
                        {S_OK, "Unknown Error"},                    {0x12345678, "Unknown Error"}};
  for (const Case& c : cases) EXPECT_STREQ(ddErrorName(c.hr), c.name) << std::hex << c.hr;
}

// Frames drawn on a streaming thread while Java presents, lays an overlay, re-attaches and the
// surfaces are lost: every call sees whole objects (the sanitizer builds check the races), and
// nothing is left once the painter is released.
TEST_F(DirectDrawOverlayTest, FramesDrawnWhilePresentedReattachedAndLostStaySound) {
  HWND window = Window(16, 8);
  CDirectDrawOverlay overlay;
  ASSERT_EQ(overlay.init(window, 16, 8, 0, 0), S_OK);
  HBITMAP frame = Frame(16, 8, kRed);
  std::thread streaming([&] {
    for (int i = 0; i < 300; ++i) overlay.drawFrame(frame, nullptr);
  });
  const BYTE pixels[8] = {0, 255, 0, 0, 0, 0, 0, 0};
  const int dims[8] = {0, 0, 2, 1, 0, 0, 8, 4};
  for (int i = 0; i < 300; ++i) {
    overlay.present();
    if (i % 50 == 10) {
      overlay.enableOverlay();
      overlay.setOverlayBitmap(pixels, dims, 0, 1.0f);
    }
    if (i % 100 == 30) zel_control::LoseDirectDrawSurfaces();
    if (i % 75 == 40) {
      overlay.release();  // a full-screen switch, then the next attach
      overlay.init(window, 16, 8, 0, 0);
    }
  }
  streaming.join();
  // Whatever the last step was, the next frame leaves a sound painter that shows it.
  overlay.drawFrame(frame, nullptr);
  overlay.drawFrame(frame, nullptr);
  EXPECT_TRUE(overlay.present());
  EXPECT_EQ(Shown(window).At(15, 7), kRed);
  overlay.release();
}

}  // namespace
