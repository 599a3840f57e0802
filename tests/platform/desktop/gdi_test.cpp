// GDI: DIB sections through SetDIBits/GetDIBits, blits into windows, selection rules.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "control/desktop.h"
#include "desktop_fixture.h"

using namespace desktop_test;

namespace {

// Names one row layout under test: DibInfo turns topDown into a negative biHeight, and PictureDib
// stores its rows to match. PictureDib writes three or four whole bytes a pixel, so bpp has to be
// 24 or 32.
struct DibFormat {
  int bpp;
  bool topDown;
};

std::string Name(const DibFormat& f) { return std::to_string(f.bpp) + (f.topDown ? " top-down" : " bottom-up"); }

// A 5 x 3 picture: 5 pixels of 24 bits are 15 bytes, so every 24-bit row carries padding.
constexpr int kW = 5, kH = 3;

// Runs 2 widths x 3 sections x 4 transfer formats. Each round writes the picture with SetDIBits,
// checks it both as pixels and as raw section memory, then reads it back through the same header
// it was written with.
TEST(GdiDibTest, SetDIBitsAndGetDIBitsRoundTripEveryFormatPair) {
  // A 24-bit top-down section is the graph's frame bitmap: a bottom-up frame flips into it.
  const DibFormat sections[] = {{24, false}, {24, true}, {32, true}};
  const DibFormat transfers[] = {{24, false}, {24, true}, {32, false}, {32, true}};
  // 8 pixels of 24 bits fill their rows exactly: the rows touch and go over as one block.
  for (const int w : {kW, 8}) {
    for (const DibFormat& sf : sections) {
      for (const DibFormat& tf : transfers) {
        SCOPED_TRACE("width " + std::to_string(w) + ", section " + Name(sf) + ", transfer " + Name(tf));
        BITMAPINFO sectionInfo = DibInfo(w, kH, sf.bpp, sf.topDown);
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(nullptr, &sectionInfo, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(dib, nullptr);
        ASSERT_NE(bits, nullptr);

        BITMAPINFO transferInfo = DibInfo(w, kH, tf.bpp, tf.topDown);
        const std::vector<uint8_t> in = PictureDib(w, kH, tf.bpp, tf.topDown);
        EXPECT_EQ(SetDIBits(nullptr, dib, 0, kH, in.data(), &transferInfo, DIB_RGB_COLORS), kH);

        // The picture is the same whatever the row orders; the section's memory holds it in the
        // section's own layout (the caller reads it through ppvBits).
        zel_control::Pixels px;
        ASSERT_TRUE(zel_control::BitmapPixels(dib, &px));
        const std::vector<uint8_t> expectMemory = PictureDib(w, kH, sf.bpp, sf.topDown);
        // Rows are rounded up to 4 bytes: 5 pixels of 24 bits are 120 bits, so 16 bytes with one
        // of padding, while 8 pixels are exactly 24 bytes.
        const size_t stride = ((w * sf.bpp + 31) / 32) * 4;
        for (int y = 0; y < kH; ++y) {
          for (int x = 0; x < w; ++x) {
            EXPECT_EQ(px.At(x, y), PictureColour(x, y)) << x << "," << y;
            // Here y counts stored rows, not picture rows. Both buffers have the section's layout,
            // so one offset fits both; in a bottom-up section y = 0 is picture row 2.
            const size_t at = stride * y + static_cast<size_t>(x) * (sf.bpp / 8);
            // Compares the three colour bytes only; row padding and the fourth byte of a 32-bit
            // section are left out.
            EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(bits) + at, expectMemory.data() + at, 3), 0) << x << "," << y;
          }
        }

        // The 0xAB fill makes the whole-buffer comparison strict: GetDIBits has to leave 0xAB in
        // the row padding, yet write 0 as the fourth byte of each 32-bit pixel, even when the
        // section has only 24 bits.
        std::vector<uint8_t> out(in.size(), 0xAB);
        EXPECT_EQ(GetDIBits(nullptr, dib, 0, kH, out.data(), &transferInfo, DIB_RGB_COLORS), kH);
        EXPECT_EQ(out, in);
        EXPECT_TRUE(DeleteObject(dib));
      }
    }
  }
}

TEST(GdiDibTest, ScanLinesCountFromTheBottomOfABottomUpDibAndFromTheTopOfATopDownOne) {
  BITMAPINFO sectionInfo = DibInfo(kW, kH, 32, true);
  HBITMAP dib = CreateDIBSection(nullptr, &sectionInfo, DIB_RGB_COLORS, nullptr, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  const std::vector<uint8_t> row(DibRowBytes(kW, 24), 0xFF);  // one white 24-bit scan line

  BITMAPINFO bottomUp = DibInfo(kW, kH, 24, false);
  EXPECT_EQ(SetDIBits(nullptr, dib, 0, 1, row.data(), &bottomUp, DIB_RGB_COLORS), 1);  // scan line 0: the bottom
  BITMAPINFO topDown = DibInfo(kW, kH, 24, true);
  EXPECT_EQ(SetDIBits(nullptr, dib, 0, 1, row.data(), &topDown, DIB_RGB_COLORS), 1);  // scan line 0: the top

  zel_control::Pixels px;
  ASSERT_TRUE(zel_control::BitmapPixels(dib, &px));
  EXPECT_EQ(px.At(0, 0), 0xFFFFFFu);
  // Neither call covers the middle row, which still has the zeros of a new section.
  EXPECT_EQ(px.At(0, 1), 0u);
  EXPECT_EQ(px.At(0, 2), 0xFFFFFFu);
  // Past the last scan line nothing is copied.
  EXPECT_EQ(SetDIBits(nullptr, dib, kH, 1, row.data(), &topDown, DIB_RGB_COLORS), 0);
  DeleteObject(dib);
}

TEST(GdiDibTest, RefusesFormatsItCannotDraw) {
  BITMAPINFO info = DibInfo(4, 4, 8, false);
  // Starts as a non-null value so that the check below proves the failed call itself cleared the
  // pointer.
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  info = DibInfo(4, 4, 24, false);
  // BI_BITFIELDS belongs to 16 and 32 bits per pixel, so a depth accepted elsewhere is refused
  // here for its compression alone.
  info.bmiHeader.biCompression = BI_BITFIELDS;
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(GdiDibTest, GetObjectAndGetBitmapBitsShowTheStorage) {
  BITMAPINFO info = DibInfo(kW, kH, 24, false);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  const std::vector<uint8_t> in = PictureDib(kW, kH, 24, false);
  ASSERT_EQ(SetDIBits(nullptr, dib, 0, kH, in.data(), &info, DIB_RGB_COLORS), kH);

  DIBSECTION ds{};
  ASSERT_EQ(GetObject(dib, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmWidth, kW);
  EXPECT_EQ(ds.dsBm.bmHeight, kH);
  // 5 pixels of 24 bits take 15 bytes, padded to 16; three such rows give the 48 bytes of
  // biSizeImage.
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 16);
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  EXPECT_EQ(ds.dsBmih.biHeight, kH);
  EXPECT_EQ(ds.dsBmih.biSizeImage, 48u);

  // GetBitmapBits hands over the rows as stored: the bottom row first here.
  std::vector<uint8_t> raw(48);
  EXPECT_EQ(GetBitmapBits(dib, 48, raw.data()), 48);
  // The first stored byte is the blue of picture pixel (0, 2): 0 + 2 * 7 + 3 = 17.
  EXPECT_EQ(raw[0], PictureColour(0, kH - 1) & 0xFF);
  EXPECT_EQ(std::memcmp(raw.data(), bits, 48), 0);
  DeleteObject(dib);
}

// Follows one bitmap through selection, refusal, release and deletion. The object counts taken
// before and after show that the refused calls leave no bitmap or DC behind.
TEST(GdiObjectTest, SelectedBitmapIsNeitherDeletedNorSelectedTwice) {
  const zel_control::GdiObjectCounts before = zel_control::GdiObjects();
  HDC a = CreateCompatibleDC(nullptr);
  HDC b = CreateCompatibleDC(a);
  HBITMAP bmp = CreateCompatibleBitmap(a, 4, 4);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(bmp, nullptr);

  HGDIOBJ old = SelectObject(a, bmp);
  ASSERT_NE(old, nullptr);  // the stock bitmap a fresh memory DC starts with
  EXPECT_EQ(GetObjectType(old), static_cast<DWORD>(OBJ_BITMAP));
  // A bitmap can be in one DC at a time, so the second DC refuses it while the first holds it.
  EXPECT_EQ(SelectObject(b, bmp), nullptr);
  EXPECT_FALSE(DeleteObject(bmp));

  // Selecting the old bitmap again hands back bmp and ends its selection, which is what lets the
  // next DeleteObject succeed.
  EXPECT_EQ(SelectObject(a, old), bmp);
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_FALSE(DeleteObject(bmp));  // a stale handle is refused
  EXPECT_EQ(SelectObject(a, bmp), nullptr);
  EXPECT_TRUE(DeleteDC(a));
  EXPECT_TRUE(DeleteDC(b));
  const zel_control::GdiObjectCounts after = zel_control::GdiObjects();
  EXPECT_EQ(after.bitmaps, before.bitmaps);
  EXPECT_EQ(after.dcs, before.dcs);
}

TEST(GdiObjectTest, ABitmapCompatibleWithAFreshMemoryDcIsMonochrome) {
  HDC fresh = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateCompatibleBitmap(fresh, 3, 1);
  BITMAP bm{};
  ASSERT_EQ(GetObject(mono, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmBitsPixel, 1);
  // 3 pixels of 1 bit fit in one byte, rounded up to 2.
  EXPECT_EQ(bm.bmWidthBytes, 2);  // device-dependent rows are WORD-aligned

  // Colour into monochrome: white stays white, every other colour turns black.
  const uint8_t row[12] = {0xFF, 0xFF, 0xFF, 0x10, 0x80, 0xF0, 0xFF, 0xFF, 0xFE, 0, 0, 0};
  // The row's bytes run blue, green, red: white, then 0xF08010, then 0xFEFFFF, which misses white
  // by one step of red and must still turn black. Three padding bytes bring 9 up to 12.
  BITMAPINFO info = DibInfo(3, 1, 24, true);
  ASSERT_EQ(SetDIBits(nullptr, mono, 0, 1, row, &info, DIB_RGB_COLORS), 1);
  zel_control::Pixels px;
  ASSERT_TRUE(zel_control::BitmapPixels(mono, &px));
  EXPECT_EQ(px.At(0, 0), 0xFFFFFFu);
  EXPECT_EQ(px.At(1, 0), 0u);
  EXPECT_EQ(px.At(2, 0), 0u);

  // With a colour bitmap selected, the same DC gives colour bitmaps.
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateCompatibleBitmap(screen, 1, 1);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  HGDIOBJ old = SelectObject(fresh, colour);
  HBITMAP second = CreateCompatibleBitmap(fresh, 1, 1);
  ASSERT_EQ(GetObject(second, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmBitsPixel, 32);
  // The colour bitmap has to leave the DC first, since a selected bitmap is not deleted.
  SelectObject(fresh, old);
  DeleteObject(second);
  DeleteObject(colour);
  DeleteObject(mono);
  DeleteDC(fresh);
}

// A window and a memory DC holding the 4 x 3 test picture.
class BlitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window is twice the picture in each direction, and a plain popup has no frame, so its
    // client area is the full 8 x 6. The recording class sets no background brush, and the tests
    // count on undrawn pixels reading 0.
    window_ = CreateWindowExW(0, RecordingClass(), L"blit", WS_POPUP | WS_VISIBLE, 100, 100, 8, 6, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    BITMAPINFO info = DibInfo(4, 3, 24, false);
    picture_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    const std::vector<uint8_t> in = PictureDib(4, 3, 24, false);
    ASSERT_EQ(SetDIBits(nullptr, picture_, 0, 3, in.data(), &info, DIB_RGB_COLORS), 3);
    memory_ = CreateCompatibleDC(nullptr);
    previous_ = SelectObject(memory_, picture_);
    windowDc_ = GetDC(window_);
    ASSERT_NE(windowDc_, nullptr);
  }
  // Undoes SetUp in dependency order: the window's DC goes back before the window is destroyed,
  // and the picture leaves the memory DC before it is deleted.
  void TearDown() override {
    ReleaseDC(window_, windowDc_);
    SelectObject(memory_, previous_);
    DeleteDC(memory_);
    DeleteObject(picture_);
    DestroyWindow(window_);
  }
  // Returns the window's pixels as they are at the time of the call, so a test calls it again
  // after further drawing. It uses EXPECT because an ASSERT can't be used in a function that
  // returns a value.
  zel_control::Pixels Shown() {
    zel_control::Pixels px;
    EXPECT_TRUE(zel_control::WindowPixels(window_, &px));
    return px;
  }

  // These start null because googletest runs TearDown even when an ASSERT ends SetUp early.
  HWND window_ = nullptr;
  HBITMAP picture_ = nullptr;
  HDC memory_ = nullptr;
  HDC windowDc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

TEST_F(BlitTest, BitBltPlacesThePictureAndLeavesTheRest) {
  ASSERT_TRUE(BitBlt(windowDc_, 1, 2, 4, 3, memory_, 0, 0, SRCCOPY));
  const zel_control::Pixels px = Shown();
  ASSERT_EQ(px.width, 8);
  ASSERT_EQ(px.height, 6);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The target covers columns 1 to 4 and rows 2 to 4, so window pixel (4, 4) shows picture
      // pixel (3, 2).
      const bool inside = x >= 1 && x < 5 && y >= 2 && y < 5;
      EXPECT_EQ(px.At(x, y), inside ? PictureColour(x - 1, y - 2) : 0u) << x << "," << y;
    }
  }
  // Clipped at the window's edge without touching anything else.
  ASSERT_TRUE(BitBlt(windowDc_, 6, 4, 4, 3, memory_, 0, 0, SRCCOPY));
  // Only 2 x 2 pixels of a blit placed at (6, 4) fit, and the window's last pixel gets picture
  // pixel (1, 1).
  EXPECT_EQ(Shown().At(7, 5), PictureColour(1, 1));
}

TEST_F(BlitTest, StretchBltScalesAndMirrors) {
  ASSERT_TRUE(StretchBlt(windowDc_, 0, 0, 8, 6, memory_, 0, 0, 4, 3, SRCCOPY));
  zel_control::Pixels px = Shown();
  for (int y = 0; y < 6; ++y) {
    // Each picture pixel fills a 2 x 2 block: window pixel (5, 3) shows picture pixel (2, 1).
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px.At(x, y), PictureColour(x / 2, y / 2)) << x << "," << y;
  }
  // A negative destination width runs right to left: the picture comes out mirrored.
  ASSERT_TRUE(StretchBlt(windowDc_, 3, 0, -4, 3, memory_, 0, 0, 4, 3, SRCCOPY));
  px = Shown();
  // Starting at column 3 with width -4, the target covers columns 3 down to 0, so column 0 shows
  // picture column 3.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(px.At(x, 0), PictureColour(3 - x, 0)) << x;
}

TEST_F(BlitTest, StretchDIBitsCountsASourceRowFromTheBottomOfABottomUpDib) {
  BITMAPINFO info = DibInfo(4, 3, 24, false);
  const std::vector<uint8_t> in = PictureDib(4, 3, 24, false);
  ASSERT_TRUE(BitBlt(windowDc_, 0, 0, 8, 6, nullptr, 0, 0, WHITENESS));
  // Source row 0 of a bottom-up DIB is its bottom row: picture row 2.
  EXPECT_EQ(StretchDIBits(windowDc_, 0, 0, 4, 1, 0, 0, 4, 1, in.data(), &info, DIB_RGB_COLORS, SRCCOPY), 1);
  const zel_control::Pixels px = Shown();
  for (int x = 0; x < 4; ++x) EXPECT_EQ(px.At(x, 0), PictureColour(x, 2)) << x;
  // Row 1 is still white from the fill, which shows that just one row was drawn.
  EXPECT_EQ(px.At(0, 1), 0xFFFFFFu);
  // PATCOPY paints with a brush and takes nothing from the source; the call must answer 0 lines.
  EXPECT_EQ(StretchDIBits(windowDc_, 0, 0, 4, 1, 0, 0, 4, 1, in.data(), &info, DIB_RGB_COLORS, PATCOPY), 0);
}

TEST_F(BlitTest, ABackBufferCompatibleWithTheWindowCarriesAFrameToIt) {
  const zel_control::GdiObjectCounts before = zel_control::GdiObjects();
  HDC back = CreateCompatibleDC(windowDc_);
  // Made from the window's DC, not from back: a fresh memory DC holds a monochrome bitmap, and a
  // bitmap compatible with it would lose the frame's colours.
  HBITMAP backBitmap = CreateCompatibleBitmap(windowDc_, 8, 6);
  ASSERT_TRUE(back && backBitmap);
  HGDIOBJ old = SelectObject(back, backBitmap);
  ASSERT_TRUE(BitBlt(back, 0, 0, 8, 6, nullptr, 0, 0, WHITENESS));
  BITMAPINFO info = DibInfo(4, 3, 24, false);
  const std::vector<uint8_t> frame = PictureDib(4, 3, 24, false);
  ASSERT_EQ(StretchDIBits(back, 0, 0, 4, 3, 0, 0, 4, 3, frame.data(), &info, DIB_RGB_COLORS, SRCCOPY), 3);
  ASSERT_TRUE(BitBlt(windowDc_, 0, 0, 8, 6, back, 0, 0, SRCCOPY));
  const zel_control::Pixels px = Shown();
  EXPECT_EQ(px.At(0, 0), PictureColour(0, 0));
  EXPECT_EQ(px.At(3, 2), PictureColour(3, 2));
  // The frame covers columns 0 to 3 and rows 0 to 2, so this pixel and the next one checked lie
  // just outside it and show the white fill.
  EXPECT_EQ(px.At(4, 0), 0xFFFFFFu);
  EXPECT_EQ(px.At(0, 3), 0xFFFFFFu);
  SelectObject(back, old);
  EXPECT_TRUE(DeleteDC(back));
  EXPECT_TRUE(DeleteObject(backBitmap));
  const zel_control::GdiObjectCounts after = zel_control::GdiObjects();
  EXPECT_EQ(after.bitmaps, before.bitmaps);
  EXPECT_EQ(after.dcs, before.dcs);
}

TEST_F(BlitTest, BeginPaintDrawsOnlyInsideTheUpdateArea) {
  // Invalidating and then validating the whole window empties the update area, so the part set
  // next is all that BeginPaint finds.
  ASSERT_TRUE(InvalidateRect(window_, nullptr, FALSE));
  ASSERT_TRUE(ValidateRect(window_, nullptr));
  // Right and bottom edges are exclusive: the part is columns 2 and 3 of rows 1 and 2.
  RECT part{2, 1, 4, 3};
  ASSERT_TRUE(InvalidateRect(window_, &part, FALSE));
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window_, &ps);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(ps.rcPaint.left, 2);
  EXPECT_EQ(ps.rcPaint.bottom, 3);
  // The fill asks for the whole window, and the clipping of the paint DC cuts it down to those 2 x
  // 2 pixels.
  EXPECT_TRUE(BitBlt(dc, 0, 0, 8, 6, nullptr, 0, 0, WHITENESS));
  EndPaint(window_, &ps);
  // BeginPaint validated the area, so no update is left pending.
  EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
  const zel_control::Pixels px = Shown();
  EXPECT_EQ(px.At(2, 1), 0xFFFFFFu);
  EXPECT_EQ(px.At(3, 2), 0xFFFFFFu);
  EXPECT_EQ(px.At(1, 1), 0u);
  EXPECT_EQ(px.At(4, 2), 0u);
}

}  // namespace
