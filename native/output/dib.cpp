/*
 * Describes and allocates uncompressed top-down bitmaps, and reorders 4-byte pixels in place.
 */
#include "output/dib.h"

BITMAPINFOHEADER TopDownDibHeader(int width, int height, int bitCount) {
  BITMAPINFOHEADER h = {};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  // A negative height puts row 0 at the top; positive would mean bottom-up.
  h.biHeight = -height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bitCount);
  h.biCompression = BI_RGB;
  return h;
}

HBITMAP CreateTopDownDib(HDC dc, int /*unused*/, int bitCount, int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader = TopDownDibHeader(width, height, bitCount);
  void* bits = nullptr;
  // The caller owns the handle and frees it with DeleteObject; null means failure.
  return CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

void RotatePixelsLeft(BYTE* pixels, int width, int rows) {
  if (pixels == nullptr || width <= 0 || rows <= 0) return;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(rows);
  for (size_t i = 0; i < count; ++i, pixels += 4) {
    // Kept because the shifts overwrite it: 1, 2, 3, 4 becomes 2, 3, 4, 1.
    const BYTE first = pixels[0];
    pixels[0] = pixels[1];
    pixels[1] = pixels[2];
    pixels[2] = pixels[3];
    pixels[3] = first;
  }
}
