// gdi.cpp — device contexts, bitmaps, DIB transfers and blits.
//
// All work is done under the desktop lock, one call at a time: a blit between a bitmap and a
// window never sees the window resized half-way. The one exception is by design: a DIB
// section's memory is written by its owner through the pointer CreateDIBSection gave out,
// with no lock, as on Windows.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "display/display.h"
#include "gdi/gdi_objects.h"
#include "user/desktop_state.h"

namespace zel_platform {

namespace {

std::map<uintptr_t, BitmapObject> g_bitmaps;  // guarded by DesktopMutex
std::map<uintptr_t, DcObject> g_dcs;          // guarded by DesktopMutex
uintptr_t g_nextHandle = 0x40000;             // guarded by DesktopMutex; steps of 4
HBITMAP g_stockBitmap = nullptr;              // guarded by DesktopMutex

uintptr_t NextHandleLocked() {
  const uintptr_t h = g_nextHandle;
  g_nextHandle += 4;
  return h;
}

HBITMAP StockBitmapLocked() {
  if (g_stockBitmap == nullptr) {
    const uintptr_t h = NextHandleLocked();
    BitmapObject& b = g_bitmaps[h];  // 1 x 1 monochrome, as on Windows
    b.width = b.height = 1;
    b.bpp = 1;
    b.stride = 2;
    b.stock = true;
    b.bits.reset(new uint8_t[2]());
    g_stockBitmap = reinterpret_cast<HBITMAP>(h);
  }
  return g_stockBitmap;
}

// A new bitmap's memory, zeroed; null when it cannot be had.
std::unique_ptr<uint8_t[]> AllocatePixels(size_t bytes) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[std::max<size_t>(bytes, 1)]());
}

// What a DC draws into, and the clip that comes with it; false for a DC whose window is gone.
bool TargetLocked(const DcObject& dc, PixelView* view, const RECT** clip) {
  *clip = dc.clipped ? &dc.clip : nullptr;
  if (dc.kind == DcKind::kMemory) {
    BitmapObject* b = FindBitmapLocked(dc.bitmap);
    if (b == nullptr) return false;
    *view = b->View();
    return true;
  }
  WindowRecord* w = FindWindowLocked(dc.window);
  if (w == nullptr) return false;
  if (w->isDesktop) DesktopLocked();  // sized to the screen
  *view = WindowPixelsLocked(*w);
  return true;
}

HBITMAP AddBitmapLocked(BitmapObject&& b) {
  const uintptr_t h = NextHandleLocked();
  g_bitmaps.emplace(h, std::move(b));
  return reinterpret_cast<HBITMAP>(h);
}

// The rows of a caller's DIB, [first, first + count) counted in the DIB's own scan-line order
// (from the bottom of a bottom-up DIB), as a view, and where its top row lies in the picture.
struct DibRows {
  PixelView view;
  int pictureTop;  // picture row of the view's top row
};
DibRows ViewDibRows(const void* bits, int width, int height, int bpp, bool topDown, int first, int count) {
  DibRows r;
  r.view.bits = static_cast<uint8_t*>(const_cast<void*>(bits));
  r.view.width = width;
  r.view.height = count;
  r.view.bpp = bpp;
  r.view.stride = DibStride(width, bpp);
  r.view.topDown = topDown;
  r.pictureTop = topDown ? first : height - first - count;
  return r;
}

}  // namespace

BitmapObject* FindBitmapLocked(HGDIOBJ h) {
  auto it = g_bitmaps.find(reinterpret_cast<uintptr_t>(h));
  return it == g_bitmaps.end() ? nullptr : &it->second;
}

DcObject* FindDcLocked(HDC h) {
  auto it = g_dcs.find(reinterpret_cast<uintptr_t>(h));
  return it == g_dcs.end() ? nullptr : &it->second;
}

HDC NewWindowDcLocked(HWND window) {
  const uintptr_t h = NextHandleLocked();
  DcObject& dc = g_dcs[h];
  dc.kind = DcKind::kWindow;
  dc.window = window;
  return reinterpret_cast<HDC>(h);
}

bool ReleaseWindowDcLocked(HDC hdc) {
  auto it = g_dcs.find(reinterpret_cast<uintptr_t>(hdc));
  if (it == g_dcs.end() || it->second.kind != DcKind::kWindow) return false;
  g_dcs.erase(it);
  return true;
}

GdiCounts GdiCountsLocked() {
  GdiCounts c;
  for (const auto& [h, b] : g_bitmaps) c.bitmaps += b.stock ? 0 : 1;
  c.dcs = static_cast<int>(g_dcs.size());
  return c;
}

}  // namespace zel_platform

using namespace zel_platform;

// ---- Device contexts ---------------------------------------------------------------------------

HDC WINAPI CreateCompatibleDC(HDC hdc) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  if (hdc != nullptr && FindDcLocked(hdc) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const HBITMAP stock = StockBitmapLocked();
  const uintptr_t h = NextHandleLocked();
  DcObject& dc = g_dcs[h];
  dc.kind = DcKind::kMemory;
  dc.bitmap = stock;
  return reinterpret_cast<HDC>(h);
}

BOOL WINAPI DeleteDC(HDC hdc) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  auto it = g_dcs.find(reinterpret_cast<uintptr_t>(hdc));
  if (it == g_dcs.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The bitmap is let go, not deleted: its owner deletes it.
  if (BitmapObject* b = FindBitmapLocked(it->second.bitmap)) {
    if (b->selectedInto == hdc) b->selectedInto = nullptr;
  }
  g_dcs.erase(it);
  return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  DcObject* dc = FindDcLocked(hdc);
  BitmapObject* b = FindBitmapLocked(h);
  if (dc == nullptr || b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;  // brushes, pens, fonts and regions do not exist here
  }
  // Only a memory DC takes a bitmap, and a bitmap goes into one DC at a time.
  if (dc->kind != DcKind::kMemory || (!b->stock && b->selectedInto != nullptr && b->selectedInto != hdc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const HBITMAP previous = dc->bitmap;
  if (BitmapObject* old = FindBitmapLocked(previous)) {
    if (old->selectedInto == hdc) old->selectedInto = nullptr;
  }
  dc->bitmap = static_cast<HBITMAP>(h);
  if (!b->stock) b->selectedInto = hdc;
  return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  auto it = g_bitmaps.find(reinterpret_cast<uintptr_t>(ho));
  if (it == g_bitmaps.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (it->second.stock) return TRUE;          // stock objects stay
  if (it->second.selectedInto != nullptr) {  // still selected: refused, as on Windows
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_bitmaps.erase(it);
  return TRUE;
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  if (FindBitmapLocked(h) != nullptr) return OBJ_BITMAP;
  if (const DcObject* dc = FindDcLocked(static_cast<HDC>(h))) return dc->kind == DcKind::kMemory ? OBJ_MEMDC : OBJ_DC;
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const DcObject* dc = FindDcLocked(hdc);
  if (dc == nullptr || type != OBJ_BITMAP || dc->kind != DcKind::kMemory) return nullptr;
  return dc->bitmap;
}

int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const BitmapObject* b = FindBitmapLocked(h);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const int full = b->dibSection ? static_cast<int>(sizeof(DIBSECTION)) : static_cast<int>(sizeof(BITMAP));
  if (pv == nullptr) return full;
  if (c < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP bm{};
  bm.bmWidth = b->width;
  bm.bmHeight = b->height;
  bm.bmWidthBytes = static_cast<LONG>(b->stride);
  bm.bmPlanes = 1;
  bm.bmBitsPixel = static_cast<WORD>(b->bpp);
  bm.bmBits = b->dibSection ? b->bits.get() : nullptr;
  if (b->dibSection && c >= static_cast<int>(sizeof(DIBSECTION))) {
    DIBSECTION ds{};
    ds.dsBm = bm;
    ds.dsBmih = b->header;
    ds.dsBmih.biSizeImage = static_cast<DWORD>(b->Bytes());
    std::memcpy(pv, &ds, sizeof ds);
    return sizeof(DIBSECTION);
  }
  std::memcpy(pv, &bm, sizeof bm);
  return sizeof(BITMAP);
}

int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv) { return GetObjectW(h, c, pv); }

int WINAPI SetStretchBltMode(HDC hdc, int mode) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  DcObject* dc = FindDcLocked(hdc);
  if (dc == nullptr || mode < BLACKONWHITE || mode > MAXSTRETCHBLTMODE) {
    SetLastError(dc == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int previous = dc->stretchMode;
  dc->stretchMode = mode;
  return previous;
}

int WINAPI GetStretchBltMode(HDC hdc) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const DcObject* dc = FindDcLocked(hdc);
  return dc != nullptr ? dc->stretchMode : 0;
}

BOOL WINAPI GdiFlush(void) { return TRUE; }

// ---- Bitmaps -----------------------------------------------------------------------------------

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  if (FindDcLocked(hdc) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (cx < 0 || cy < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (cx == 0 || cy == 0) return StockBitmapLocked();  // Windows answers the stock bitmap too
  // Compatible with the DC's surface: a window or the screen gives 32 bits; a memory DC gives
  // the format of its bitmap, which for a fresh memory DC is the monochrome stock bitmap (a
  // classic trap on Windows, kept here so that it shows).
  int bpp = 32;
  const DcObject* dc = FindDcLocked(hdc);
  if (dc->kind == DcKind::kMemory) {
    if (const BitmapObject* selected = FindBitmapLocked(dc->bitmap)) bpp = selected->bpp;
  }
  BitmapObject b;
  b.width = cx;
  b.height = cy;
  b.bpp = bpp == 1 ? 1 : 32;
  // Device-dependent rows are WORD-aligned (GetBitmapBits hands them over so).
  b.stride = b.bpp == 1 ? static_cast<size_t>((cx + 15) / 16) * 2 : static_cast<size_t>(cx) * 4;
  b.topDown = true;
  b.bits = AllocatePixels(b.Bytes());
  if (!b.bits) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return AddBitmapLocked(std::move(b));
}

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, VOID** ppvBits, HANDLE hSection,
                                DWORD) {
  if (ppvBits != nullptr) *ppvBits = nullptr;
  int width, height, bpp;
  bool topDown;
  if (pbmi == nullptr || usage != DIB_RGB_COLORS || hSection != nullptr ||
      !ReadDibFormat(pbmi->bmiHeader, &width, &height, &bpp, &topDown)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(DesktopMutex());
  if (hdc != nullptr && FindDcLocked(hdc) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  BitmapObject b;
  b.width = width;
  b.height = height;
  b.bpp = bpp;
  b.stride = DibStride(width, bpp);
  b.topDown = topDown;
  b.dibSection = true;
  b.header = pbmi->bmiHeader;
  b.header.biSize = sizeof(BITMAPINFOHEADER);
  b.bits = AllocatePixels(b.Bytes());
  if (!b.bits) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* bits = b.bits.get();
  const HBITMAP h = AddBitmapLocked(std::move(b));
  if (ppvBits != nullptr) *ppvBits = bits;
  return h;
}

int WINAPI SetDIBits(HDC, HBITMAP hbm, UINT start, UINT cLines, const VOID* lpBits, const BITMAPINFO* lpbmi,
                     UINT ColorUse) {
  int width, height, bpp;
  bool topDown;
  if (lpBits == nullptr || lpbmi == nullptr || ColorUse != DIB_RGB_COLORS ||
      !ReadDibFormat(lpbmi->bmiHeader, &width, &height, &bpp, &topDown)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (start >= static_cast<UINT>(height) || cLines == 0) return 0;
  const int lines = static_cast<int>(std::min<UINT>(cLines, static_cast<UINT>(height) - start));
  std::lock_guard<std::mutex> lock(DesktopMutex());
  BitmapObject* b = FindBitmapLocked(hbm);
  if (b == nullptr || b->stock) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const DibRows rows = ViewDibRows(lpBits, width, height, bpp, topDown, static_cast<int>(start), lines);
  const PixelView target = b->View();
  StretchPixels(target, BlitRect{0, rows.pictureTop, width, lines}, &rows.view, BlitRect{0, 0, width, lines},
                RasterOp::kCopy, nullptr);
  // The scan lines that landed inside the bitmap.
  const int top = std::max(rows.pictureTop, 0), bottom = std::min(rows.pictureTop + lines, b->height);
  return std::max(0, bottom - top);
}

int WINAPI GetDIBits(HDC, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage) {
  if (lpbmi == nullptr || usage != DIB_RGB_COLORS || lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const BitmapObject* b = FindBitmapLocked(hbm);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  if (lpvBits == nullptr) {
    if (h.biBitCount == 0) {  // the bitmap's own format, as a bottom-up DIB
      h.biWidth = b->width;
      h.biHeight = b->height;
      h.biPlanes = 1;
      h.biBitCount = static_cast<WORD>(b->bpp);
      h.biCompression = BI_RGB;
      h.biClrUsed = 0;
      h.biClrImportant = 0;
    }
    if (h.biWidth <= 0 || (h.biBitCount != 1 && h.biBitCount != 24 && h.biBitCount != 32)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const int rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    h.biSizeImage = static_cast<DWORD>(DibStride(h.biWidth, h.biBitCount) * static_cast<size_t>(rows));
    return b->height;
  }
  int width, height, bpp;
  bool topDown;
  if (!ReadDibFormat(h, &width, &height, &bpp, &topDown)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (start >= static_cast<UINT>(height) || cLines == 0) return 0;
  const int lines = static_cast<int>(std::min<UINT>(cLines, static_cast<UINT>(height) - start));
  const DibRows rows = ViewDibRows(lpvBits, width, height, bpp, topDown, static_cast<int>(start), lines);
  const PixelView source = b->View();
  StretchPixels(rows.view, BlitRect{0, 0, width, lines}, &source, BlitRect{0, rows.pictureTop, width, lines},
                RasterOp::kCopy, nullptr);
  h.biSizeImage = static_cast<DWORD>(DibStride(width, bpp) * static_cast<size_t>(height));
  const int top = std::max(rows.pictureTop, 0), bottom = std::min(rows.pictureTop + lines, b->height);
  return std::max(0, bottom - top);
}

LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const BitmapObject* b = FindBitmapLocked(hbit);
  if (b == nullptr || cb < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (lpvBits == nullptr) return static_cast<LONG>(b->Bytes());
  const size_t n = std::min(static_cast<size_t>(cb), b->Bytes());
  std::memcpy(lpvBits, b->bits.get(), n);
  return static_cast<LONG>(n);
}

// ---- Blits -------------------------------------------------------------------------------------

namespace {

// A drawing into a window goes to its X11 window too.
void NoteDrawnLocked(const DcObject& dc) {
  if (dc.kind == DcKind::kWindow) MarkWindow(dc.window, kDisplayPixels);
}

BOOL Blit(HDC hdcDest, BlitRect d, HDC hdcSrc, BlitRect s, DWORD rop) {
  RasterOp op;
  if (!DecodeRop(rop, &op)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const DcObject* dst = FindDcLocked(hdcDest);
  PixelView target, source;
  const RECT* clip = nullptr;
  const RECT* ignored = nullptr;
  if (dst == nullptr || !TargetLocked(*dst, &target, &clip)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  NoteDrawnLocked(*dst);
  const bool usesSource = RopUsesSource(op);
  if (usesSource) {
    const DcObject* src = FindDcLocked(hdcSrc);
    if (src == nullptr || !TargetLocked(*src, &source, &ignored)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Source and destination may be the same pixels: read from a copy then.
    if (source.bits == target.bits) {
      std::vector<uint8_t> copy(source.bits, source.bits + source.stride * static_cast<size_t>(source.height));
      PixelView c = source;
      c.bits = copy.data();
      return StretchPixels(target, d, &c, s, op, clip) ? TRUE : FALSE;
    }
  }
  return StretchPixels(target, d, usesSource ? &source : nullptr, s, op, clip) ? TRUE : FALSE;
}

}  // namespace

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  return Blit(hdc, BlitRect{x, y, cx, cy}, hdcSrc, BlitRect{x1, y1, cx, cy}, rop);
}

BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                       int wSrc, int hSrc, DWORD rop) {
  return Blit(hdcDest, BlitRect{xDest, yDest, wDest, hDest}, hdcSrc, BlitRect{xSrc, ySrc, wSrc, hSrc}, rop);
}

int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                         int SrcWidth, int SrcHeight, const VOID* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                         DWORD rop) {
  RasterOp op;
  int width, height, bpp;
  bool topDown;
  if (!DecodeRop(rop, &op) || iUsage != DIB_RGB_COLORS || lpbmi == nullptr ||
      (RopUsesSource(op) && lpBits == nullptr) || !ReadDibFormat(lpbmi->bmiHeader, &width, &height, &bpp, &topDown)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const DcObject* dc = FindDcLocked(hdc);
  PixelView target;
  const RECT* clip = nullptr;
  if (dc == nullptr || !TargetLocked(*dc, &target, &clip)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  NoteDrawnLocked(*dc);
  const DibRows all = ViewDibRows(lpBits, width, height, bpp, topDown, 0, height);
  // ySrc of a bottom-up DIB counts from its bottom row: turn it into a picture row.
  const int top = topDown ? ySrc : height - ySrc - SrcHeight;
  if (!StretchPixels(target, BlitRect{xDest, yDest, DestWidth, DestHeight}, &all.view,
                     BlitRect{xSrc, top, SrcWidth, SrcHeight}, op, clip)) {
    return 0;
  }
  return SrcHeight < 0 ? -SrcHeight : SrcHeight;
}

// ---- Window DCs (USER functions that hand out GDI objects) -------------------------------------

HDC WINAPI GetDC(HWND hWnd) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  WindowRecord* w = hWnd == nullptr ? &DesktopLocked() : FindWindowLocked(hWnd);
  if (w == nullptr || w->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return NewWindowDcLocked(w->hwnd);
}

HDC WINAPI GetWindowDC(HWND hWnd) { return GetDC(hWnd); }  // no non-client area: the same pixels

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const DcObject* dc = FindDcLocked(hDC);
  if (dc == nullptr || dc->kind != DcKind::kWindow) return 0;
  const HWND expected = hWnd == nullptr ? DesktopLocked().hwnd : hWnd;
  if (dc->window != expected) return 0;
  return ReleaseWindowDcLocked(hDC) ? 1 : 0;
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  if (lpPaint == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(DesktopMutex());
  WindowRecord* w = FindWindowLocked(hWnd);
  if (w == nullptr || w->isDesktop || w->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::memset(lpPaint, 0, sizeof *lpPaint);
  lpPaint->rcPaint = w->updatePending ? w->update : RECT{};
  const HDC hdc = NewWindowDcLocked(hWnd);
  DcObject* dc = FindDcLocked(hdc);
  dc->clipped = true;
  dc->clip = lpPaint->rcPaint;
  lpPaint->hdc = hdc;
  w->updatePending = false;
  w->update = RECT{};
  return hdc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* lpPaint) {
  if (lpPaint == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(DesktopMutex());
  ReleaseWindowDcLocked(lpPaint->hdc);
  return TRUE;
}
