// wingdi.h — GDI as zel sees it: the bitmap structures that cross binary boundaries (the
// bitmap header inside VIDEOINFOHEADER, device-independent bitmaps handed to Java), and the
// device contexts, bitmaps and blits that zel paints with.
//
// Implemented in platform/gdi (libplatform.so). Pixels are real memory: a DIB section's bits
// are the memory the caller writes through ppvBits, a compatible bitmap is 32-bit memory of
// the screen's format, and a window's DC draws into that window's own 32-bit pixels, which the
// control surface (control/desktop.h) reads back. There is no display driver behind it:
//   - device contexts are memory DCs (CreateCompatibleDC), window DCs (GetDC, BeginPaint,
//     in <winuser.h>) and the screen DC (GetDC(NULL): the desktop window's pixels);
//   - DIB sections are 24- or 32-bit BI_RGB, compatible bitmaps 32-bit (or monochrome, see
//     CreateCompatibleBitmap); palettes, fonts, pens, brushes and regions are not built
//     (nothing in zel draws with them);
//   - stretching samples the nearest source pixel in every stretch mode.
// Threads: any function from any thread. The object table has a lock of its own, held for a
// lookup only; each bitmap's and each window's pixels are guarded by that bitmap or window, so
// copies into unrelated objects never wait for each other, and a blit holds the locks of both
// sides, so it never sees a half-resized window. A DIB section's bits are the caller's to write
// without any lock, as on Windows.
#pragma once

#include <windef.h>

typedef DWORD COLORREF;
typedef DWORD* LPCOLORREF;
#ifndef RGB
#define RGB(r, g, b) \
  (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE((static_cast<WORD>(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
#endif

// biCompression
#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L
#define BI_JPEG 4L
#define BI_PNG 5L

// Colour-table usage of the DIB functions.
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;

typedef struct tagRGBTRIPLE {
  BYTE rgbtBlue;
  BYTE rgbtGreen;
  BYTE rgbtRed;
} RGBTRIPLE, *LPRGBTRIPLE;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: bottom-up rows; negative: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER, *PBITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO, *PBITMAPINFO;

// The header of a .bmp file: 2-byte packed, as on disk.
#pragma pack(push, 2)
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;  // "BM"
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
} BITMAPFILEHEADER, *LPBITMAPFILEHEADER, *PBITMAPFILEHEADER;
#pragma pack(pop)

typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY, *PPALETTEENTRY, *LPPALETTEENTRY;

static_assert(sizeof(RGBQUAD) == 4 && sizeof(RGBTRIPLE) == 3, "RGBQUAD layout");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER layout");
static_assert(sizeof(BITMAPINFO) == 44, "BITMAPINFO layout");
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER layout");

// ---- Bitmap objects ----------------------------------------------------------------------------

typedef struct tagBITMAP {
  LONG bmType;        // always 0
  LONG bmWidth;
  LONG bmHeight;      // positive, whatever the row order
  LONG bmWidthBytes;  // bytes per row as stored: DWORD-aligned for DIB sections
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;      // a DIB section's pixel memory; null for a compatible bitmap
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagDIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;  // as the section was created (biHeight keeps its sign)
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
} DIBSECTION, *LPDIBSECTION, *PDIBSECTION;

static_assert(sizeof(void*) != 8 || (sizeof(BITMAP) == 32 && sizeof(DIBSECTION) == 104), "64-bit bitmap layouts");

// GetObjectType answers.
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
#define OBJ_ENHMETADC 12
#define OBJ_ENHMETAFILE 13
#define OBJ_COLORSPACE 14

#define GDI_ERROR (0xFFFFFFFFL)
#define HGDI_ERROR (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// ---- Raster operations -------------------------------------------------------------------------

// Ternary raster operations of the blits. Those that combine source and destination, or fill
// without a source, are carried out; those that need a brush (PAT*, MERGECOPY) fail, since no
// brush can be selected here.
#define SRCCOPY 0x00CC0020L
#define SRCPAINT 0x00EE0086L
#define SRCAND 0x008800C6L
#define SRCINVERT 0x00660046L
#define SRCERASE 0x00440328L
#define NOTSRCCOPY 0x00330008L
#define NOTSRCERASE 0x001100A6L
#define MERGECOPY 0x00C000CAL
#define MERGEPAINT 0x00BB0226L
#define PATCOPY 0x00F00021L
#define PATPAINT 0x00FB0A09L
#define PATINVERT 0x005A0049L
#define DSTINVERT 0x00550009L
#define BLACKNESS 0x00000042L
#define WHITENESS 0x00FF0062L
#define NOMIRRORBITMAP 0x80000000L
#define CAPTUREBLT 0x40000000L

// Stretch modes (SetStretchBltMode); all sample the nearest pixel here.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define MAXSTRETCHBLTMODE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// ---- Device contexts ---------------------------------------------------------------------------

// A memory DC starts with a 1 x 1 monochrome stock bitmap selected; SelectObject returns it so that the
// caller can put it back. A bitmap is selected into at most one DC at a time (a second
// SelectObject elsewhere fails), and DeleteObject refuses a bitmap that is still selected.
EXTERN_C WINBASEAPI HDC WINAPI CreateCompatibleDC(HDC hdc);
EXTERN_C WINBASEAPI BOOL WINAPI DeleteDC(HDC hdc);
EXTERN_C WINBASEAPI HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
EXTERN_C WINBASEAPI BOOL WINAPI DeleteObject(HGDIOBJ ho);
EXTERN_C WINBASEAPI DWORD WINAPI GetObjectType(HGDIOBJ h);
EXTERN_C WINBASEAPI HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);
// A bitmap fills a BITMAP, or a DIBSECTION when c is large enough and it is a DIB section;
// a null pv asks for the size. Returns the bytes written, 0 on failure.
EXTERN_C WINBASEAPI int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv);
EXTERN_C WINBASEAPI int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv);
EXTERN_C WINBASEAPI int WINAPI SetStretchBltMode(HDC hdc, int mode);
EXTERN_C WINBASEAPI int WINAPI GetStretchBltMode(HDC hdc);
// Drawing is done when a call returns; there is no batch to flush.
EXTERN_C WINBASEAPI BOOL WINAPI GdiFlush(void);

// ---- Bitmaps -----------------------------------------------------------------------------------

// Top-down memory, zeroed (black): 32-bit for a window or screen DC and for a memory DC that
// holds a colour bitmap; monochrome (1 bit, white or black) for a memory DC that still holds
// its 1 x 1 monochrome stock bitmap, as on Windows.
EXTERN_C WINBASEAPI HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// BI_RGB with 24 or 32 bits; rows DWORD-aligned, bottom-up for a positive biHeight and
// top-down for a negative one; the memory is zeroed and stays where *ppvBits points until
// the bitmap is deleted. File-mapping sections (hSection) are not supported.
EXTERN_C WINBASEAPI HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, VOID** ppvBits,
                                                    HANDLE hSection, DWORD offset);
// Scan lines are counted from the bottom of a bottom-up DIB and from the top of a top-down
// one, so uStartScan/cLines address the same rows either way; each row of lpBits is
// DWORD-aligned. The DIB's picture lies over the bitmap's with their top-left corners
// together; rows or columns outside the bitmap are left out. Returns the scan lines copied.
EXTERN_C WINBASEAPI int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const VOID* lpBits,
                                         const BITMAPINFO* lpbmi, UINT ColorUse);
// lpvBits null: with biBitCount 0 the header is filled with the bitmap's own format
// (bottom-up), otherwise only biSizeImage for the format asked; returns the bitmap's height.
EXTERN_C WINBASEAPI int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits,
                                         LPBITMAPINFO lpbmi, UINT usage);
// The stored bytes in storage order (a DIB section's rows as laid out in its memory).
EXTERN_C WINBASEAPI LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits);

// ---- Blits -------------------------------------------------------------------------------------

// Coordinates are logical (client coordinates of a window DC, pixels of a memory DC's bitmap).
// A negative width or height mirrors when the signs of source and destination differ.
EXTERN_C WINBASEAPI BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
EXTERN_C WINBASEAPI BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc,
                                           int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop);
// ySrc of a bottom-up DIB is counted from its bottom row, as on Windows. Returns the number
// of scan lines of the source that were used, 0 on failure.
EXTERN_C WINBASEAPI int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc,
                                             int ySrc, int SrcWidth, int SrcHeight, const VOID* lpBits,
                                             const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop);

#ifdef UNICODE
#define GetObject GetObjectW
#else
#define GetObject GetObjectA
#endif

// A region as a list of rectangles (DirectDraw clip lists).
#define RDH_RECTANGLES 1
typedef struct _RGNDATAHEADER {
  DWORD dwSize;
  DWORD iType;
  DWORD nCount;
  DWORD nRgnSize;
  RECT rcBound;
} RGNDATAHEADER, *PRGNDATAHEADER;
static_assert(sizeof(RGNDATAHEADER) == 32, "RGNDATAHEADER is 32 bytes");
typedef struct _RGNDATA {
  RGNDATAHEADER rdh;
  char Buffer[1];  // nCount RECTs
} RGNDATA, *PRGNDATA, *LPRGNDATA;
