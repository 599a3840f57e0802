// DirectDraw in windowed mode: blits into the primary surface land in the clipper's window,
// stretched and clipped to its client area; offscreen blits stretch, clip to a clip list and
// leave the source colour key out; loss and busy answers come on demand; hostile sizes and
// regions are refused; every object is counted and given back.
#include <gtest/gtest.h>

#include <ddraw.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "control/ddraw.h"
#include "control/desktop.h"
#include "support/test_window.h"

namespace {

struct Release {
  template <typename T>
  void operator()(T* p) const {
    if (p != nullptr) p->Release();
  }
};

// A DirectDraw object at the normal level for `window`, with its primary surface clipped to it.
struct Display {
  IDirectDraw* dd = nullptr;
  IDirectDrawSurface* primary = nullptr;
  IDirectDrawClipper* clipper = nullptr;
  ~Display() {
    Release()(clipper);
    Release()(primary);
    Release()(dd);
  }
};

void Open(HWND window, Display* d) {
  ASSERT_EQ(DD_OK, DirectDrawCreate(nullptr, &d->dd, nullptr));
  ASSERT_EQ(DD_OK, d->dd->SetCooperativeLevel(window, DDSCL_NORMAL | DDSCL_MULTITHREADED));
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  ASSERT_EQ(DD_OK, d->dd->CreateSurface(&desc, &d->primary, nullptr));
  ASSERT_EQ(DD_OK, d->dd->CreateClipper(0, &d->clipper, nullptr));
  ASSERT_EQ(DD_OK, d->clipper->SetHWnd(0, window));
  ASSERT_EQ(DD_OK, d->primary->SetClipper(d->clipper));
}

HRESULT Offscreen(IDirectDraw* dd, DWORD width, DWORD height, IDirectDrawSurface** out) {
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = width;
  desc.dwHeight = height;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  return dd->CreateSurface(&desc, out, nullptr);
}

BITMAPINFO TopDown(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  return info;
}

// Writes 0x00RRGGBB pixels (rows top-down) into a surface through its DC.
void Fill(IDirectDrawSurface* s, int width, int height, const std::vector<uint32_t>& pixels) {
  HDC dc = nullptr;
  ASSERT_EQ(DD_OK, s->GetDC(&dc));
  const BITMAPINFO info = TopDown(width, height);
  EXPECT_EQ(height, StretchDIBits(dc, 0, 0, width, height, 0, 0, width, height, pixels.data(), &info,
                                  DIB_RGB_COLORS, SRCCOPY));
  EXPECT_EQ(DD_OK, s->ReleaseDC(dc));
}

std::vector<uint32_t> Read(IDirectDrawSurface* s, int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width * height));
  HDC dc = nullptr;
  EXPECT_EQ(DD_OK, s->GetDC(&dc));
  BITMAPINFO info = TopDown(width, height);
  EXPECT_EQ(height, GetDIBits(dc, static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP)), 0, height,
                              pixels.data(), &info, DIB_RGB_COLORS));
  s->ReleaseDC(dc);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

class DirectDrawTest : public testing::Test {
 protected:
  void SetUp() override {
    before_ = zel_control::DirectDrawObjects();
    gdiBefore_ = zel_control::GdiObjects();
    window_ = zel_test::MakeTestWindow(L"dd", WS_POPUP | WS_VISIBLE, 100, 50, 40, 30);
    ASSERT_NE(nullptr, window_);
  }
  void TearDown() override {
    DestroyWindow(window_);
    zel_control::SetDirectDrawSurfacesBusy(false);
    // Every test gives back what it made.
    const zel_control::DirectDrawObjectCounts after = zel_control::DirectDrawObjects();
    EXPECT_EQ(before_.objects, after.objects);
    EXPECT_EQ(before_.surfaces, after.surfaces);
    EXPECT_EQ(before_.clippers, after.clippers);
    EXPECT_EQ(gdiBefore_.bitmaps, zel_control::GdiObjects().bitmaps);
    EXPECT_EQ(gdiBefore_.dcs, zel_control::GdiObjects().dcs);
  }
  HWND window_ = nullptr;
  zel_control::DirectDrawObjectCounts before_;
  zel_control::GdiObjectCounts gdiBefore_;
};

constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, K = 0x000000, W = 0xFFFFFF;

TEST_F(DirectDrawTest, BlitsToThePrimaryLandInTheClippersWindowStretchedAndClipped) {
  Display d;
  Open(window_, &d);
  IDirectDrawSurface* back = nullptr;
  ASSERT_EQ(DD_OK, Offscreen(d.dd, 4, 2, &back));
  Fill(back, 4, 2, {R, G, B, W, K, R, G, B});
  POINT origin{0, 0};
  ASSERT_TRUE(ClientToScreen(window_, &origin));
  // The picture at twice its size, 2 pixels into the client area, and once more past its edge.
  RECT inside{origin.x + 2, origin.y + 2, origin.x + 10, origin.y + 6};
  ASSERT_EQ(DD_OK, d.primary->Blt(&inside, back, nullptr, DDBLT_ASYNC, nullptr));
  RECT past{origin.x + 36, origin.y + 26, origin.x + 44, origin.y + 30};
  ASSERT_EQ(DD_OK, d.primary->Blt(&past, back, nullptr, DDBLT_ASYNC, nullptr));
  zel_control::Pixels px;
  ASSERT_TRUE(zel_control::WindowPixels(window_, &px));
  ASSERT_EQ(40, px.width);
  const uint32_t top[] = {R, G, B, W};
  const uint32_t bottom[] = {K, R, G, B};
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(top[x / 2], px.At(2 + x, 2)) << x;
    EXPECT_EQ(top[x / 2], px.At(2 + x, 3)) << x;
    EXPECT_EQ(bottom[x / 2], px.At(2 + x, 5)) << x;
  }
  EXPECT_EQ(0u, px.At(1, 2));   // nothing around it
  EXPECT_EQ(0u, px.At(10, 2));
  EXPECT_EQ(R, px.At(36, 26));  // the part inside the window
  EXPECT_EQ(G, px.At(39, 26));
  // The source must lie on its surface; the screen takes no source key.
  RECT wide{0, 0, 5, 2};
  EXPECT_EQ(DDERR_INVALIDRECT, d.primary->Blt(&inside, back, &wide, 0, nullptr));
  EXPECT_EQ(DDERR_NOCOLORKEYHW, d.primary->Blt(&inside, back, nullptr, DDBLT_KEYSRC, nullptr));
  EXPECT_EQ(DDERR_NOTFLIPPABLE, d.primary->Flip(nullptr, DDFLIP_WAIT));
  back->Release();
}

TEST_F(DirectDrawTest, OffscreenBlitsStretchKeyAndClip) {
  Display d;
  Open(window_, &d);
  IDirectDrawSurface* overlay = nullptr;
  IDirectDrawSurface* back = nullptr;
  ASSERT_EQ(DD_OK, Offscreen(d.dd, 2, 2, &overlay));
  ASSERT_EQ(DD_OK, Offscreen(d.dd, 4, 4, &back));
  Fill(overlay, 2, 2, {G, K, K, G});
  Fill(back, 4, 4, std::vector<uint32_t>(16, R));
  // Keyed without a key: refused, nothing drawn.
  EXPECT_EQ(DDERR_COLORKEYNOTSET, back->Blt(nullptr, overlay, nullptr, DDBLT_KEYSRC, nullptr));
  EXPECT_EQ(std::vector<uint32_t>(16, R), Read(back, 4, 4));
  DDCOLORKEY key{0xFF000000, 0xFF000000};  // black, with the unused top byte set
  ASSERT_EQ(DD_OK, overlay->SetColorKey(DDCKEY_SRCBLT, &key));
  ASSERT_EQ(DD_OK, back->Blt(nullptr, overlay, nullptr, DDBLT_KEYSRC | DDBLT_ASYNC, nullptr));
  EXPECT_EQ((std::vector<uint32_t>{G, G, R, R, G, G, R, R, R, R, G, G, R, R, G, G}), Read(back, 4, 4));
  // Unkeyed, into a clip list of the top-left quarter: the stretch of the whole rectangle,
  // cut to the list.
  IDirectDrawClipper* clip = nullptr;
  ASSERT_EQ(DD_OK, d.dd->CreateClipper(0, &clip, nullptr));
  struct {
    RGNDATAHEADER header;
    RECT rect;
  } region{{sizeof(RGNDATAHEADER), RDH_RECTANGLES, 1, sizeof(RECT), {0, 0, 3, 1}}, {0, 0, 3, 1}};
  ASSERT_EQ(DD_OK, clip->SetClipList(reinterpret_cast<LPRGNDATA>(&region), 0));
  ASSERT_EQ(DD_OK, back->SetClipper(clip));
  Fill(back, 4, 4, std::vector<uint32_t>(16, R));
  ASSERT_EQ(DD_OK, back->Blt(nullptr, overlay, nullptr, 0, nullptr));
  std::vector<uint32_t> want(16, R);
  want[0] = want[1] = G;
  want[2] = K;
  EXPECT_EQ(want, Read(back, 4, 4));
  // A damaged region: a count its size does not cover, or far too many rectangles.
  region.header.nCount = 1000;
  EXPECT_EQ(DDERR_INVALIDCLIPLIST, clip->SetClipList(reinterpret_cast<LPRGNDATA>(&region), 0));
  region.header.nCount = 0x7FFFFFFF;
  region.header.nRgnSize = 0;
  EXPECT_EQ(DDERR_INVALIDCLIPLIST, clip->SetClipList(reinterpret_cast<LPRGNDATA>(&region), 0));
  // Without a clipper the destination must lie on the surface.
  ASSERT_EQ(DD_OK, back->SetClipper(nullptr));
  RECT off{2, 2, 6, 6};
  EXPECT_EQ(DDERR_INVALIDRECT, back->Blt(&off, overlay, nullptr, 0, nullptr));
  RECT far{-0x7FFFFFFF, 0, 0x7FFFFFFF, 4};  // its width does not even fit a LONG
  EXPECT_EQ(DDERR_INVALIDRECT, back->Blt(&far, overlay, nullptr, 0, nullptr));
  EXPECT_EQ(DDERR_INVALIDRECT, d.primary->Blt(&far, overlay, nullptr, 0, nullptr));
  clip->Release();
  overlay->Release();
  back->Release();
}

TEST_F(DirectDrawTest, LossAndBusyComeOnDemandAndADcOutKeepsTheSurfaceBusy) {
  Display d;
  Open(window_, &d);
  IDirectDrawSurface* a = nullptr;
  IDirectDrawSurface* b = nullptr;
  ASSERT_EQ(DD_OK, Offscreen(d.dd, 2, 2, &a));
  ASSERT_EQ(DD_OK, Offscreen(d.dd, 2, 2, &b));
  HDC dc = nullptr;
  ASSERT_EQ(DD_OK, a->GetDC(&dc));
  HDC second = nullptr;
  EXPECT_EQ(DDERR_DCALREADYCREATED, a->GetDC(&second));
  EXPECT_EQ(DDERR_SURFACEBUSY, b->Blt(nullptr, a, nullptr, 0, nullptr));
  EXPECT_EQ(DDERR_NODC, b->ReleaseDC(dc));
  ASSERT_EQ(DD_OK, a->ReleaseDC(dc));
  EXPECT_EQ(DD_OK, b->Blt(nullptr, a, nullptr, 0, nullptr));

  zel_control::SetDirectDrawSurfacesBusy(true);
  EXPECT_EQ(DDERR_SURFACEBUSY, a->GetDC(&dc));
  EXPECT_EQ(DDERR_SURFACEBUSY, d.primary->Blt(nullptr, a, nullptr, 0, nullptr));
  zel_control::SetDirectDrawSurfacesBusy(false);

  EXPECT_GE(zel_control::LoseDirectDrawSurfaces(), 3);
  EXPECT_EQ(DDERR_SURFACELOST, a->IsLost());
  EXPECT_EQ(DDERR_SURFACELOST, a->GetDC(&dc));
  EXPECT_EQ(DDERR_SURFACELOST, b->Blt(nullptr, a, nullptr, 0, nullptr));
  EXPECT_EQ(DDERR_SURFACELOST, d.primary->Blt(nullptr, b, nullptr, 0, nullptr));
  // A surface made after the loss is sound; a restored one works again.
  IDirectDrawSurface* fresh = nullptr;
  ASSERT_EQ(DD_OK, Offscreen(d.dd, 2, 2, &fresh));
  EXPECT_EQ(DD_OK, fresh->IsLost());
  ASSERT_EQ(DD_OK, a->Restore());
  ASSERT_EQ(DD_OK, b->Restore());
  EXPECT_EQ(DD_OK, b->Blt(nullptr, a, nullptr, 0, nullptr));
  fresh->Release();
  a->Release();
  b->Release();
}

TEST_F(DirectDrawTest, HostileRequestsAreRefused) {
  IDirectDraw* dd = nullptr;
  ASSERT_EQ(DD_OK, DirectDrawCreate(nullptr, &dd, nullptr));
  IDirectDrawSurface* s = nullptr;
  EXPECT_EQ(DDERR_NOCOOPERATIVELEVELSET, Offscreen(dd, 4, 4, &s));
  EXPECT_EQ(DDERR_UNSUPPORTED, dd->SetCooperativeLevel(window_, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN));
  ASSERT_EQ(DD_OK, dd->SetCooperativeLevel(window_, DDSCL_NORMAL));
  struct Case {
    DWORD width, height;
    HRESULT want;
  };
  for (const Case& c : {Case{0, 4, DDERR_INVALIDPARAMS}, Case{4, 0, DDERR_INVALIDPARAMS},
                        Case{0x7FFFFFFF, 4, DDERR_TOOBIGSIZE}, Case{4, 0xFFFFFFFF, DDERR_TOOBIGSIZE}}) {
    EXPECT_EQ(c.want, Offscreen(dd, c.width, c.height, &s)) << c.width << "x" << c.height;
    EXPECT_EQ(nullptr, s);
  }
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc - 4;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  EXPECT_EQ(DDERR_INVALIDPARAMS, dd->CreateSurface(&desc, &s, nullptr));
  desc.dwSize = sizeof desc;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  EXPECT_EQ(DDERR_NOEXCLUSIVEMODE, dd->CreateSurface(&desc, &s, nullptr));
  IDirectDraw* other = nullptr;
  GUID device{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(DDERR_INVALIDDIRECTDRAWGUID, DirectDrawCreate(&device, &other, nullptr));
  EXPECT_EQ(nullptr, other);
  dd->Release();
}

}  // namespace
