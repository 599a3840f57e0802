// pixels.h — the pixel arithmetic under GDI: views of pixel memory and the one blit that every
// GDI copy (BitBlt, StretchBlt, StretchDIBits, SetDIBits, GetDIBits) is made of.
//
// Owned by platform/gdi. No state; the caller holds whatever lock guards the memory (the
// bitmap's or the window surface's own mutex, nothing for a caller's DIB).
#pragma once

#include <wingdi.h>

#include <cstddef>
#include <cstdint>

namespace zel_platform {

// A view of pixel memory: 24 or 32 bits per pixel in blue-green-red order, or 1 bit per pixel
// (a monochrome bitmap, most significant bit first), rows of `stride` bytes, stored top row
// first or bottom row first. Coordinates are always top-down.
struct PixelView {
  uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  int bpp = 32;
  size_t stride = 0;
  bool topDown = true;

  uint8_t* Row(int y) const {
    const int stored = topDown ? y : height - 1 - y;
    return bits + static_cast<size_t>(stored) * stride;
  }
  bool Empty() const { return bits == nullptr || width <= 0 || height <= 0; }
};

// Bytes per row of a DIB: rows are DWORD-aligned.
inline size_t DibStride(int width, int bpp) {
  return ((static_cast<size_t>(width) * static_cast<size_t>(bpp) + 31) / 32) * 4;
}

// The header of a top-down BI_RGB DIB of width x height at bpp bits.
inline BITMAPINFO TopDownDibInfo(LONG width, LONG height, WORD bpp = 32) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bpp;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The pixel format of a BITMAPINFOHEADER that the platform can draw (BI_RGB, 24 or 32 bits,
// no zero size); false for anything else.
bool ReadDibFormat(const BITMAPINFOHEADER& header, int* width, int* height, int* bpp, bool* topDown);

// One pixel as blue, green, red, fourth byte; monochrome reads as black or white, and stores
// white as 1 and any other colour as 0, as GDI converts between colour and monochrome.
void LoadPixel(const uint8_t* row, int x, int bpp, uint8_t out[4]);
void StorePixel(uint8_t* row, int x, int bpp, const uint8_t in[4]);

// Copies `rows` rows of rowBytes each: row r of the source (at src + r * srcStride) to row r of
// the destination (at dst + r * dstStride). A negative stride walks upwards, which is how a
// bottom-up picture meets a top-down one. Where both sides are one gap-free block in the same
// order the whole block is one memcpy; otherwise one memcpy a row. Also the splitter's raw frames.
void CopyRows(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, size_t rowBytes, int rows);

// A raster operation the blit can carry out: kinds that need no brush.
enum class RasterOp { kCopy, kPaint, kAnd, kInvert, kErase, kNotCopy, kNotErase, kMergePaint, kDstInvert,
                      kBlackness, kWhiteness };
bool DecodeRop(DWORD rop, RasterOp* op);
bool RopUsesSource(RasterOp op);

// A rectangle as GDI gives it: origin and signed extent (a negative extent runs left or up).
struct BlitRect {
  int x, y, w, h;
};

// Copies src (or nothing, for the fills) into dst, stretching by nearest-pixel sampling and
// mirroring where the signs of the extents differ. Pixels outside either view, or outside
// `clip` (in dst coordinates, when given), are left alone. Returns false when an extent is 0.
bool StretchPixels(const PixelView& dst, BlitRect d, const PixelView* src, BlitRect s, RasterOp op,
                   const RECT* clip);

}  // namespace zel_platform
