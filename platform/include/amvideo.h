// amvideo.h — the video format block of media types with FORMAT_VideoInfo (VIDEOINFOHEADER)
// and the helpers that read it.
//
// Header only. VIDEOINFOHEADER is the format block the sample grabber, the renderers and the
// codecs exchange; its size is asserted because it is read and written as bytes.
#pragma once

#include <strmif.h>
#include <wingdi.h>

typedef struct tagVIDEOINFOHEADER {
  RECT rcSource;                   // the part of the source picture to use (empty: all)
  RECT rcTarget;                   // where in the destination it goes (empty: all)
  DWORD dwBitRate;                 // bits per second
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;  // 100 ns units
  BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER layout");

// Palettised video appends its colour table; this is the most a format block of this kind holds.
#define iPALETTE_COLORS 256
#define iMASK_COLORS 3

#define HEADER(pVideoInfo) (&((reinterpret_cast<VIDEOINFOHEADER*>(pVideoInfo))->bmiHeader))
// Bytes per row of an uncompressed DIB: rows are padded to four bytes.
#define WIDTHBYTES(bits) (static_cast<DWORD>((((bits) + 31) & (~31)) / 8))
#define DIBWIDTHBYTES(bi) (static_cast<DWORD>(WIDTHBYTES(static_cast<DWORD>((bi).biWidth) * static_cast<DWORD>((bi).biBitCount))))
#define _DIBSIZE(bi) (DIBWIDTHBYTES(bi) * static_cast<DWORD>((bi).biHeight))
#define DIBSIZE(bi) ((bi).biHeight < 0 ? (-1) * (_DIBSIZE(bi)) : _DIBSIZE(bi))
