// dib.h — the 32- and 24-bit top-down DIB sections that frame delivery, the GDI and DirectDraw
// painters and the VMR9 bitmap layer draw with, and the pixel order Java hands overlays in.
//
// Free functions without state; any thread may call them on objects it owns.
#pragma once

#include <windows.h>

#include <cstddef>

// A top-down DIB section (rows in the order Java reads them) of width x height at bitCount bits.
// The second argument is not used.
HBITMAP CreateTopDownDib(HDC dc, int unused, int bitCount, int width, int height);

// The header of such a DIB.
BITMAPINFOHEADER TopDownDibHeader(int width, int height, int bitCount);

// Java's colour 0xRRGGBB as a COLORREF 0x00BBGGRR (red and blue exchanged).
inline COLORREF JavaColourToColorref(int colour) {
  const auto c = static_cast<DWORD>(colour);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Turns every 4-byte pixel (b0, b1, b2, b3) into (b1, b2, b3, b0): rows of width pixels, `rows`
// of them, in place. Nothing when the sizes are not positive.
void RotatePixelsLeft(BYTE* pixels, int width, int rows);
