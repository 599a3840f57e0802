// gdi_objects.h — the GDI object table: bitmaps and device contexts behind their handles.
//
// Owned by platform/gdi (gdi.cpp); the control surface reads bitmaps through it. The table
// is guarded by the desktop lock (user/desktop_state.h), like the windows a DC may draw
// into. Handles are numbers from a counter, never reused, so a stale handle is refused
// rather than taken for another object.
#pragma once

#include <windows.h>

#include <map>
#include <memory>

#include "gdi/pixels.h"

namespace zel_platform {

struct BitmapObject {
  int width = 0;
  int height = 0;
  int bpp = 32;
  size_t stride = 0;
  bool topDown = true;
  bool dibSection = false;
  bool stock = false;             // the 1 x 1 bitmap of a fresh memory DC: never deleted
  BITMAPINFOHEADER header{};      // a DIB section's header as given (biHeight keeps its sign)
  std::unique_ptr<uint8_t[]> bits;
  HDC selectedInto = nullptr;     // the DC it is selected into, if any

  PixelView View() const {
    PixelView v;
    v.bits = bits.get();
    v.width = width;
    v.height = height;
    v.bpp = bpp;
    v.stride = stride;
    v.topDown = topDown;
    return v;
  }
  size_t Bytes() const { return stride * static_cast<size_t>(height); }
};

enum class DcKind { kMemory, kWindow };

struct DcObject {
  DcKind kind = DcKind::kMemory;
  HBITMAP bitmap = nullptr;  // memory DC: the selected bitmap
  HWND window = nullptr;     // window DC: the window drawn into (the desktop for the screen)
  int stretchMode = BLACKONWHITE;
  bool clipped = false;      // BeginPaint's DC: drawing stays inside clip
  RECT clip{};
};

// Lookups under the desktop lock; null for a handle of another kind or none.
BitmapObject* FindBitmapLocked(HGDIOBJ h);
DcObject* FindDcLocked(HDC h);

// Makes a window DC (GetDC, BeginPaint); released by ReleaseWindowDcLocked.
HDC NewWindowDcLocked(HWND window);
bool ReleaseWindowDcLocked(HDC hdc);

// Live objects, for the control surface's leak checks (stock objects not counted).
struct GdiCounts {
  int bitmaps = 0;
  int dcs = 0;
};
GdiCounts GdiCountsLocked();

}  // namespace zel_platform
