// pixels.cpp — nearest-pixel blits between 1-, 24- and 32-bit views, with the raster operations
// that need no brush. A same-format, same-size copy goes through CopyRows, one memcpy for the
// picture where the rows allow: that is the per-frame path (SetDIBits of a frame, BitBlt of a
// frame bitmap).
#include "gdi/pixels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zel_platform {

bool ReadDibFormat(const BITMAPINFOHEADER& header, int* width, int* height, int* bpp, bool* topDown) {
  if (header.biSize < sizeof(BITMAPINFOHEADER)) return false;
  if (header.biCompression != BI_RGB) return false;
  if (header.biBitCount != 24 && header.biBitCount != 32) return false;
  if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN) return false;
  *width = header.biWidth;
  *height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  *bpp = header.biBitCount;
  *topDown = header.biHeight < 0;
  return true;
}

bool DecodeRop(DWORD rop, RasterOp* op) {
  switch (rop & 0x00FFFFFFu) {  // the top bits (CAPTUREBLT, NOMIRRORBITMAP) change nothing here
    case SRCCOPY: *op = RasterOp::kCopy; return true;
    case SRCPAINT: *op = RasterOp::kPaint; return true;
    case SRCAND: *op = RasterOp::kAnd; return true;
    case SRCINVERT: *op = RasterOp::kInvert; return true;
    case SRCERASE: *op = RasterOp::kErase; return true;
    case NOTSRCCOPY: *op = RasterOp::kNotCopy; return true;
    case NOTSRCERASE: *op = RasterOp::kNotErase; return true;
    case MERGEPAINT: *op = RasterOp::kMergePaint; return true;
    case DSTINVERT: *op = RasterOp::kDstInvert; return true;
    case BLACKNESS: *op = RasterOp::kBlackness; return true;
    case WHITENESS: *op = RasterOp::kWhiteness; return true;
    default: return false;
  }
}

bool RopUsesSource(RasterOp op) {
  return op != RasterOp::kDstInvert && op != RasterOp::kBlackness && op != RasterOp::kWhiteness;
}

namespace {

inline uint8_t Apply(RasterOp op, uint8_t s, uint8_t d) {
  switch (op) {
    case RasterOp::kCopy: return s;
    case RasterOp::kPaint: return static_cast<uint8_t>(s | d);
    case RasterOp::kAnd: return static_cast<uint8_t>(s & d);
    case RasterOp::kInvert: return static_cast<uint8_t>(s ^ d);
    case RasterOp::kErase: return static_cast<uint8_t>(s & ~d);
    case RasterOp::kNotCopy: return static_cast<uint8_t>(~s);
    case RasterOp::kNotErase: return static_cast<uint8_t>(~(s | d));
    case RasterOp::kMergePaint: return static_cast<uint8_t>(~s | d);
    case RasterOp::kDstInvert: return static_cast<uint8_t>(~d);
    case RasterOp::kBlackness: return 0;
    case RasterOp::kWhiteness: return 0xFF;
  }
  return d;
}

// One axis of a blit: the first pixel and the count, normalised from a signed extent, and
// whether it runs backwards. A rectangle with a negative extent covers the pixels from
// origin + extent + 1 up to the origin.
struct Span {
  int first;
  int count;
  bool reversed;
};
Span Normalise(int origin, int extent) {
  if (extent >= 0) return {origin, extent, false};
  return {origin + extent + 1, -extent, true};
}

// The source pixel sampled for destination index i of n, when the source span has m pixels:
// the one under the centre of the destination pixel.
inline int Sample(int i, int n, int m) {
  return static_cast<int>((static_cast<int64_t>(2 * i + 1) * m) / (2 * static_cast<int64_t>(n)));
}

}  // namespace

void LoadPixel(const uint8_t* row, int x, int bpp, uint8_t out[4]) {
  if (bpp == 1) {
    // A monochrome pixel: 0 is black (the text colour), 1 white (the background colour).
    const uint8_t v = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0xFF : 0x00;
    out[0] = out[1] = out[2] = v;
    out[3] = 0;
    return;
  }
  const uint8_t* p = row + static_cast<size_t>(x) * (bpp / 8);
  out[0] = p[0];
  out[1] = p[1];
  out[2] = p[2];
  out[3] = bpp == 32 ? p[3] : 0;
}

void StorePixel(uint8_t* row, int x, int bpp, const uint8_t in[4]) {
  if (bpp == 1) {
    // Colour to monochrome: the background colour (white) becomes 1, every other colour 0.
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    if (in[0] == 0xFF && in[1] == 0xFF && in[2] == 0xFF) row[x >> 3] |= bit;
    else row[x >> 3] &= static_cast<uint8_t>(~bit);
    return;
  }
  uint8_t* p = row + static_cast<size_t>(x) * (bpp / 8);
  p[0] = in[0];
  p[1] = in[1];
  p[2] = in[2];
  if (bpp == 32) p[3] = in[3];
}

void CopyRows(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, size_t rowBytes, int rows) {
  if (rows <= 0 || rowBytes == 0) return;
  const ptrdiff_t width = static_cast<ptrdiff_t>(rowBytes);
  if (dstStride == srcStride && (dstStride == width || dstStride == -width)) {
    // Rows that touch each other in the same order: the block starts at the lowest address.
    const ptrdiff_t lowest = dstStride < 0 ? (rows - 1) * dstStride : 0;
    std::memcpy(dst + lowest, src + lowest, rowBytes * static_cast<size_t>(rows));
    return;
  }
  // A source that walks upwards (a bottom-up picture meeting a top-down one) is read from its
  // lowest row on instead, so that its bytes come in address order, which the prefetcher
  // follows: a flipped frame then copies as fast as a straight one, where reading it backwards
  // takes more than twice as long. Blocks that overlap keep the order they are given in.
  const auto lowest = [&](const uint8_t* p, ptrdiff_t stride) {
    return reinterpret_cast<uintptr_t>(stride < 0 ? p + (rows - 1) * stride : p);
  };
  const uintptr_t srcLow = lowest(src, srcStride), dstLow = lowest(dst, dstStride);
  const uintptr_t srcHigh = srcLow + static_cast<uintptr_t>((rows - 1) * std::abs(srcStride) + width);
  const uintptr_t dstHigh = dstLow + static_cast<uintptr_t>((rows - 1) * std::abs(dstStride) + width);
  const bool apart = srcHigh <= dstLow || dstHigh <= srcLow;
  if (srcStride < 0 && apart) {
    for (int r = rows - 1; r >= 0; --r) std::memcpy(dst + r * dstStride, src + r * srcStride, rowBytes);
    return;
  }
  for (int r = 0; r < rows; ++r) std::memcpy(dst + r * dstStride, src + r * srcStride, rowBytes);
}

bool StretchPixels(const PixelView& dst, BlitRect d, const PixelView* src, BlitRect s, RasterOp op,
                   const RECT* clip) {
  if (d.w == 0 || d.h == 0) return false;
  const bool useSource = RopUsesSource(op);
  if (useSource && (src == nullptr || s.w == 0 || s.h == 0)) return false;
  if (dst.Empty()) return true;

  const Span dx = Normalise(d.x, d.w), dy = Normalise(d.y, d.h);
  Span sx{0, 1, false}, sy{0, 1, false};
  if (useSource) {
    sx = Normalise(s.x, s.w);
    sy = Normalise(s.y, s.h);
  }
  const bool mirrorX = useSource && dx.reversed != sx.reversed;
  const bool mirrorY = useSource && dy.reversed != sy.reversed;

  // Destination pixels that may be written: the rectangle, the view, the clip.
  int x0 = std::max(dx.first, 0), x1 = std::min(dx.first + dx.count, dst.width);
  int y0 = std::max(dy.first, 0), y1 = std::min(dy.first + dy.count, dst.height);
  if (clip != nullptr) {
    x0 = std::max<int>(x0, clip->left);
    x1 = std::min<int>(x1, clip->right);
    y0 = std::max<int>(y0, clip->top);
    y1 = std::min<int>(y1, clip->bottom);
  }
  if (x0 >= x1 || y0 >= y1) return true;

  const int dstBytes = dst.bpp / 8;
  const int srcBytes = useSource ? src->bpp / 8 : 0;

  // The per-frame path: same byte format, same size, no mirror, plain copy.
  if (op == RasterOp::kCopy && dst.bpp >= 24 && dst.bpp == src->bpp && dx.count == sx.count && dy.count == sy.count &&
      !mirrorX && !mirrorY) {
    const int offX = sx.first - dx.first, offY = sy.first - dy.first;
    const int cx0 = std::max(x0, -offX), cx1 = std::min(x1, src->width - offX);
    const int cy0 = std::max(y0, -offY), cy1 = std::min(y1, src->height - offY);
    if (cx1 <= cx0 || cy1 <= cy0) return true;
    // Picture row y is stored further down in memory in a top-down view, further up otherwise.
    const ptrdiff_t dstStep = dst.topDown ? static_cast<ptrdiff_t>(dst.stride) : -static_cast<ptrdiff_t>(dst.stride);
    const ptrdiff_t srcStep =
        src->topDown ? static_cast<ptrdiff_t>(src->stride) : -static_cast<ptrdiff_t>(src->stride);
    CopyRows(dst.Row(cy0) + static_cast<size_t>(cx0) * dstBytes,
             dstStep, src->Row(cy0 + offY) + static_cast<size_t>(cx0 + offX) * srcBytes, srcStep,
             static_cast<size_t>(cx1 - cx0) * dstBytes, cy1 - cy0);
    return true;
  }

  for (int y = y0; y < y1; ++y) {
    int srcY = 0;
    if (useSource) {
      int i = y - dy.first;
      if (mirrorY) i = dy.count - 1 - i;
      srcY = sy.first + Sample(i, dy.count, sy.count);
      if (srcY < 0 || srcY >= src->height) continue;
    }
    uint8_t* drow = dst.Row(y);
    const uint8_t* srow = useSource ? src->Row(srcY) : nullptr;
    for (int x = x0; x < x1; ++x) {
      uint8_t sp[4] = {0, 0, 0, 0};
      if (useSource) {
        int i = x - dx.first;
        if (mirrorX) i = dx.count - 1 - i;
        const int srcX = sx.first + Sample(i, dx.count, sx.count);
        if (srcX < 0 || srcX >= src->width) continue;
        LoadPixel(srow, srcX, src->bpp, sp);
      }
      uint8_t dp[4];
      LoadPixel(drow, x, dst.bpp, dp);
      for (int c = 0; c < 3; ++c) dp[c] = Apply(op, sp[c], dp[c]);
      // The fourth byte of a 32-bit pixel travels with a 32-bit source and is 0 otherwise.
      dp[3] = srcBytes == 4 ? Apply(op, sp[3], dp[3]) : (useSource ? 0 : Apply(op, 0, dp[3]));
      StorePixel(drow, x, dst.bpp, dp);
    }
  }
  return true;
}

}  // namespace zel_platform
