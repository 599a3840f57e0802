// gdi.cpp — device contexts, bitmaps, DIB transfers and blits.
//
// The table lock is held only to look a handle up or change the table; the pixels are copied
// under the lock of the bitmap or window they belong to (gdi/gdi_objects.h), so graphs that
// copy frames into bitmaps of their own never wait for each other. A blit between a bitmap
// and a window holds both of their locks, so it never sees the window resized half-way.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "display/display.h"
#include "gdi/gdi_objects.h"
#include "user/desktop_state.h"

namespace zel_platform {

namespace {

enum class DcKind { kMemory, kWindow };

struct DcObject {
  DcKind kind = DcKind::kMemory;
  HBITMAP bitmap = nullptr;  // memory DC: the selected bitmap
  HWND window = nullptr;     // window DC: the window drawn into (the desktop for the screen)
  int stretchMode = BLACKONWHITE;
  bool clipped = false;      // BeginPaint's DC: drawing stays inside clip
  RECT clip{};
};

// The GDI table lock. Every function below whose name ends in InTable is called with it held.
std::mutex g_table;
std::map<uintptr_t, std::shared_ptr<BitmapObject>> g_bitmaps;  // guarded by g_table
std::map<uintptr_t, DcObject> g_dcs;                           // guarded by g_table
uintptr_t g_nextHandle = 0x40000;                              // guarded by g_table; steps of 4
HBITMAP g_stockBitmap = nullptr;                               // guarded by g_table

uintptr_t NextHandleInTable() {
  const uintptr_t h = g_nextHandle;
  g_nextHandle += 4;
  return h;
}

BitmapObject* BitmapInTable(HGDIOBJ h) {
  auto it = g_bitmaps.find(reinterpret_cast<uintptr_t>(h));
  return it == g_bitmaps.end() ? nullptr : it->second.get();
}

DcObject* DcInTable(HDC h) {
  auto it = g_dcs.find(reinterpret_cast<uintptr_t>(h));
  return it == g_dcs.end() ? nullptr : &it->second;
}

HBITMAP StockBitmapInTable() {
  if (g_stockBitmap == nullptr) {
    const uintptr_t h = NextHandleInTable();
    auto b = std::make_shared<BitmapObject>();  // 1 x 1 monochrome, as on Windows
    b->width = b->height = 1;
    b->bpp = 1;
    b->stride = 2;
    b->stock = true;
    b->bits.reset(new uint8_t[2]());
    g_bitmaps.emplace(h, std::move(b));
    g_stockBitmap = reinterpret_cast<HBITMAP>(h);
  }
  return g_stockBitmap;
}

HBITMAP AddBitmapInTable(std::shared_ptr<BitmapObject> b) {
  const uintptr_t h = NextHandleInTable();
  g_bitmaps.emplace(h, std::move(b));
  return reinterpret_cast<HBITMAP>(h);
}

HDC NewWindowDcInTable(HWND window) {
  const uintptr_t h = NextHandleInTable();
  DcObject& dc = g_dcs[h];
  dc.kind = DcKind::kWindow;
  dc.window = window;
  return reinterpret_cast<HDC>(h);
}

bool ReleaseWindowDcInTable(HDC hdc) {
  auto it = g_dcs.find(reinterpret_cast<uintptr_t>(hdc));
  if (it == g_dcs.end() || it->second.kind != DcKind::kWindow) return false;
  g_dcs.erase(it);
  return true;
}

// A new bitmap with its memory, zeroed; null when the memory cannot be had. Made outside the
// table lock: zeroing a large frame holds up nobody.
std::shared_ptr<BitmapObject> NewBitmap(int width, int height, int bpp, size_t stride, bool topDown) {
  auto b = std::make_shared<BitmapObject>();
  b->width = width;
  b->height = height;
  b->bpp = bpp;
  b->stride = stride;
  b->topDown = topDown;
  b->bits.reset(new (std::nothrow) uint8_t[std::max<size_t>(b->Bytes(), 1)]());
  if (!b->bits) return nullptr;
  return b;
}

// What a DC draws into, looked up once and kept alive for the copy: a bitmap, or a window's
// surface with the client size it is fitted to.
struct Target {
  std::shared_ptr<BitmapObject> bitmap;
  WindowTarget window;
  HWND hwnd = nullptr;
  bool clipped = false;
  RECT clip{};

  std::mutex& Mutex() const { return bitmap ? bitmap->mutex : window.surface->mutex; }
  // Called with Mutex() held.
  PixelView View() const { return bitmap ? bitmap->View() : window.View(); }
  const RECT* Clip() const { return clipped ? &clip : nullptr; }
};

// False for a DC that is not one, or whose bitmap or window is gone. Takes the table lock and
// then, for a window DC, the desktop lock, one after the other.
bool FindTarget(HDC hdc, Target* t) {
  DcObject dc;
  {
    std::lock_guard<std::mutex> lock(g_table);
    const DcObject* found = DcInTable(hdc);
    if (found == nullptr) return false;
    dc = *found;
    if (dc.kind == DcKind::kMemory) {
      auto it = g_bitmaps.find(reinterpret_cast<uintptr_t>(dc.bitmap));
      if (it == g_bitmaps.end()) return false;
      t->bitmap = it->second;
    }
  }
  t->clipped = dc.clipped;
  t->clip = dc.clip;
  if (dc.kind == DcKind::kWindow) {
    t->window = FindWindowTarget(dc.window);
    if (t->window.surface == nullptr) return false;
    t->hwnd = dc.window;
  }
  return true;
}

// The rows of a caller's DIB, [first, first + count) counted in the DIB's own scan-line order
// (from the bottom of a bottom-up DIB), as a view, and where its top row lies in the picture.
struct DibRows {
  PixelView view;
  int pictureTop;  // picture row of the view's top row
};
// The caller's bits begin at scan line first, not at the start of the whole DIB, so no offset is
// added and the view is only count rows high. In a bottom-up DIB of height 480, first 0 and count
// 10 are the lowest rows: pictureTop is 480 - 0 - 10 = 470. Top-down, the same band gives 0. The
// const_cast lets one function serve SetDIBits, where the view is the source, and GetDIBits, where
// it is written.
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

std::shared_ptr<BitmapObject> FindBitmap(HGDIOBJ h) {
  std::lock_guard<std::mutex> lock(g_table);
  auto it = g_bitmaps.find(reinterpret_cast<uintptr_t>(h));
  return it == g_bitmaps.end() ? nullptr : it->second;
}

GdiCounts CountGdiObjects() {
  std::lock_guard<std::mutex> lock(g_table);
  GdiCounts c;
  for (const auto& [h, b] : g_bitmaps) c.bitmaps += b->stock ? 0 : 1;
  c.dcs = static_cast<int>(g_dcs.size());
  return c;
}

}  // namespace zel_platform

using namespace zel_platform;

// ---- Device contexts ---------------------------------------------------------------------------

HDC WINAPI CreateCompatibleDC(HDC hdc) {
  std::lock_guard<std::mutex> lock(g_table);
  if (hdc != nullptr && DcInTable(hdc) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const HBITMAP stock = StockBitmapInTable();
  const uintptr_t h = NextHandleInTable();
  DcObject& dc = g_dcs[h];
  dc.kind = DcKind::kMemory;
  dc.bitmap = stock;
  return reinterpret_cast<HDC>(h);
}

BOOL WINAPI DeleteDC(HDC hdc) {
  std::lock_guard<std::mutex> lock(g_table);
  auto it = g_dcs.find(reinterpret_cast<uintptr_t>(hdc));
  if (it == g_dcs.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The bitmap is let go, not deleted: its owner deletes it.
  if (BitmapObject* b = BitmapInTable(it->second.bitmap)) {
    if (b->selectedInto == hdc) b->selectedInto = nullptr;
  }
  g_dcs.erase(it);
  return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  std::lock_guard<std::mutex> lock(g_table);
  DcObject* dc = DcInTable(hdc);
  BitmapObject* b = BitmapInTable(h);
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
  if (BitmapObject* old = BitmapInTable(previous)) {
    if (old->selectedInto == hdc) old->selectedInto = nullptr;
  }
  dc->bitmap = static_cast<HBITMAP>(h);
  if (!b->stock) b->selectedInto = hdc;
  return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  std::shared_ptr<BitmapObject> last;  // freed after the table lock is let go
  std::lock_guard<std::mutex> lock(g_table);
  auto it = g_bitmaps.find(reinterpret_cast<uintptr_t>(ho));
  if (it == g_bitmaps.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (it->second->stock) return TRUE;          // stock objects stay
  if (it->second->selectedInto != nullptr) {  // still selected: refused, as on Windows
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  last = std::move(it->second);
  g_bitmaps.erase(it);
  return TRUE;
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
  std::lock_guard<std::mutex> lock(g_table);
  if (BitmapInTable(h) != nullptr) return OBJ_BITMAP;
  if (const DcObject* dc = DcInTable(static_cast<HDC>(h))) return dc->kind == DcKind::kMemory ? OBJ_MEMDC : OBJ_DC;
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  std::lock_guard<std::mutex> lock(g_table);
  const DcObject* dc = DcInTable(hdc);
  if (dc == nullptr || type != OBJ_BITMAP || dc->kind != DcKind::kMemory) return nullptr;
  return dc->bitmap;
}

int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv) {
  // Reads only what is fixed when the bitmap is made: no lock past the lookup.
  const std::shared_ptr<BitmapObject> b = FindBitmap(h);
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

// Neither BITMAP nor DIBSECTION holds text, so the ANSI form needs no conversion. It takes no lock
// itself, since GetObjectW does.
int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv) { return GetObjectW(h, c, pv); }

int WINAPI SetStretchBltMode(HDC hdc, int mode) {
  std::lock_guard<std::mutex> lock(g_table);
  DcObject* dc = DcInTable(hdc);
  if (dc == nullptr || mode < BLACKONWHITE || mode > MAXSTRETCHBLTMODE) {
    SetLastError(dc == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int previous = dc->stretchMode;
  dc->stretchMode = mode;
  return previous;
}

int WINAPI GetStretchBltMode(HDC hdc) {
  std::lock_guard<std::mutex> lock(g_table);
  const DcObject* dc = DcInTable(hdc);
  return dc != nullptr ? dc->stretchMode : 0;
}

// Drawing is finished when each call returns, so there is no batch to flush.
BOOL WINAPI GdiFlush(void) { return TRUE; }

// ---- Bitmaps -----------------------------------------------------------------------------------

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  int bpp = 32;
  {
    std::lock_guard<std::mutex> lock(g_table);
    const DcObject* dc = DcInTable(hdc);
    if (dc == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (cx < 0 || cy < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (cx == 0 || cy == 0) return StockBitmapInTable();  // Windows answers the stock bitmap too
    // Compatible with the DC's surface: a window or the screen gives 32 bits; a memory DC gives
    // the format of its bitmap, which for a fresh memory DC is the monochrome stock bitmap (a
    // classic trap on Windows, kept here so that it shows).
    if (dc->kind == DcKind::kMemory) {
      if (const BitmapObject* selected = BitmapInTable(dc->bitmap)) bpp = selected->bpp;
    }
  }
  bpp = bpp == 1 ? 1 : 32;
  // Device-dependent rows are WORD-aligned (GetBitmapBits hands them over so).
  const size_t stride = bpp == 1 ? static_cast<size_t>((cx + 15) / 16) * 2 : static_cast<size_t>(cx) * 4;
  std::shared_ptr<BitmapObject> b = NewBitmap(cx, cy, bpp, stride, true);
  if (b == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_table);
  return AddBitmapInTable(std::move(b));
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
  {
    std::lock_guard<std::mutex> lock(g_table);
    if (hdc != nullptr && DcInTable(hdc) == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
  }
  std::shared_ptr<BitmapObject> b = NewBitmap(width, height, bpp, DibStride(width, bpp), topDown);
  if (b == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  b->dibSection = true;
  b->header = pbmi->bmiHeader;
  b->header.biSize = sizeof(BITMAPINFOHEADER);
  void* bits = b->bits.get();
  HBITMAP h;
  {
    std::lock_guard<std::mutex> lock(g_table);
    h = AddBitmapInTable(std::move(b));
  }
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
  const std::shared_ptr<BitmapObject> b = FindBitmap(hbm);
  if (b == nullptr || b->stock) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const DibRows rows = ViewDibRows(lpBits, width, height, bpp, topDown, static_cast<int>(start), lines);
  {
    std::lock_guard<std::mutex> lock(b->mutex);
    StretchPixels(b->View(), BlitRect{0, rows.pictureTop, width, lines}, &rows.view, BlitRect{0, 0, width, lines},
                  RasterOp::kCopy, nullptr);
  }
  // The scan lines that landed inside the bitmap.
  const int top = std::max(rows.pictureTop, 0), bottom = std::min(rows.pictureTop + lines, b->height);
  return std::max(0, bottom - top);
}

int WINAPI GetDIBits(HDC, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage) {
  if (lpbmi == nullptr || usage != DIB_RGB_COLORS || lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::shared_ptr<BitmapObject> b = FindBitmap(hbm);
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
  {
    std::lock_guard<std::mutex> lock(b->mutex);
    const PixelView source = b->View();
    StretchPixels(rows.view, BlitRect{0, 0, width, lines}, &source, BlitRect{0, rows.pictureTop, width, lines},
                  RasterOp::kCopy, nullptr);
  }
  h.biSizeImage = static_cast<DWORD>(DibStride(width, bpp) * static_cast<size_t>(height));
  const int top = std::max(rows.pictureTop, 0), bottom = std::min(rows.pictureTop + lines, b->height);
  return std::max(0, bottom - top);
}

LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits) {
  const std::shared_ptr<BitmapObject> b = FindBitmap(hbit);
  if (b == nullptr || cb < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (lpvBits == nullptr) return static_cast<LONG>(b->Bytes());
  const size_t n = std::min(static_cast<size_t>(cb), b->Bytes());
  std::lock_guard<std::mutex> lock(b->mutex);
  std::memcpy(lpvBits, b->bits.get(), n);
  return static_cast<LONG>(n);
}

// ---- Blits -------------------------------------------------------------------------------------

namespace {

// A drawing into a window goes to its X11 window too; told once the pixels are in.
void NoteDrawn(const Target& t) {
  if (t.hwnd != nullptr) MarkWindow(t.hwnd, kDisplayPixels);
}

// Carries out one blit with the pixel locks of both sides held; false as StretchPixels.
bool BlitHeld(const Target& dst, BlitRect d, const Target* src, BlitRect s, RasterOp op) {
  const PixelView target = dst.View();
  if (src == nullptr) return StretchPixels(target, d, nullptr, s, op, dst.Clip());
  const PixelView source = src->View();
  // Source and destination may be the same pixels: read from a copy then.
  if (source.bits == target.bits) {
    std::vector<uint8_t> copy(source.bits, source.bits + source.stride * static_cast<size_t>(source.height));
    PixelView c = source;
    c.bits = copy.data();
    return StretchPixels(target, d, &c, s, op, dst.Clip());
  }
  return StretchPixels(target, d, &source, s, op, dst.Clip());
}

BOOL Blit(HDC hdcDest, BlitRect d, HDC hdcSrc, BlitRect s, DWORD rop) {
  RasterOp op;
  if (!DecodeRop(rop, &op)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Target dst, src;
  const bool usesSource = RopUsesSource(op);
  if (!FindTarget(hdcDest, &dst) || (usesSource && !FindTarget(hdcSrc, &src))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  bool drawn;
  if (!usesSource || &src.Mutex() == &dst.Mutex()) {
    std::lock_guard<std::mutex> lock(dst.Mutex());
    drawn = BlitHeld(dst, d, usesSource ? &src : nullptr, s, op);
  } else {
    std::scoped_lock lock(dst.Mutex(), src.Mutex());  // in an order that cannot deadlock
    drawn = BlitHeld(dst, d, &src, s, op);
  }
  NoteDrawn(dst);
  return drawn ? TRUE : FALSE;
}

}  // namespace

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  // Source and destination share cx and cy, so this is the unscaled case of the same path as
  // StretchBlt.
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
  Target t;
  if (!FindTarget(hdc, &t)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const DibRows all = ViewDibRows(lpBits, width, height, bpp, topDown, 0, height);
  // ySrc of a bottom-up DIB counts from its bottom row: turn it into a picture row.
  const int top = topDown ? ySrc : height - ySrc - SrcHeight;
  bool drawn;
  {
    std::lock_guard<std::mutex> lock(t.Mutex());
    drawn = StretchPixels(t.View(), BlitRect{xDest, yDest, DestWidth, DestHeight}, &all.view,
                          BlitRect{xSrc, top, SrcWidth, SrcHeight}, op, t.Clip());
  }
  NoteDrawn(t);
  if (!drawn) return 0;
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
  std::lock_guard<std::mutex> table(g_table);
  return NewWindowDcInTable(w->hwnd);
}

HDC WINAPI GetWindowDC(HWND hWnd) { return GetDC(hWnd); }  // no non-client area: the same pixels

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
  HWND expected = hWnd;
  if (expected == nullptr) {
    std::lock_guard<std::mutex> lock(DesktopMutex());
    expected = DesktopLocked().hwnd;
  }
  std::lock_guard<std::mutex> lock(g_table);
  const DcObject* dc = DcInTable(hDC);
  if (dc == nullptr || dc->kind != DcKind::kWindow || dc->window != expected) return 0;
  return ReleaseWindowDcInTable(hDC) ? 1 : 0;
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
  {
    std::lock_guard<std::mutex> table(g_table);
    const HDC hdc = NewWindowDcInTable(hWnd);
    DcObject* dc = DcInTable(hdc);
    dc->clipped = true;
    dc->clip = lpPaint->rcPaint;
    lpPaint->hdc = hdc;
  }
  w->updatePending = false;
  w->update = RECT{};
  return lpPaint->hdc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* lpPaint) {
  if (lpPaint == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(g_table);
  ReleaseWindowDcInTable(lpPaint->hdc);
  return TRUE;
}
