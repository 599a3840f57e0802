// gdi_objects.h — the GDI object table: bitmaps and device contexts behind their handles.
//
// Owned by platform/gdi (gdi.cpp); the control surface reads bitmaps through it. Any thread
// calls in; many graphs copy frames into bitmaps of their own at once, so nothing on that path
// shares a lock with an unrelated object:
// - the GDI table lock (inside gdi.cpp) guards the handle table, the DCs and which DC each
//   bitmap is selected into. It is held only for a lookup or a change of the table, never
//   across a pixel copy; a lookup hands out a shared_ptr, so a bitmap deleted during a copy is
//   freed after it. It is taken under the desktop lock (GetDC, BeginPaint), never the other way.
// - each bitmap's own mutex guards its pixels for every GDI call that reads or writes them.
//   A DIB section's memory is also written by its owner through the pointer CreateDIBSection
//   gave out, with no lock, as on Windows.
// Handles are numbers from a counter, never reused, so a stale handle is refused rather than
// taken for another object.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>

#include "gdi/pixels.h"

namespace zel_platform {

// A bitmap: everything but its pixels and selectedInto is fixed when it is made.
struct BitmapObject {
  int width = 0;
  int height = 0;
  int bpp = 32;
  size_t stride = 0;
  bool topDown = true;
  bool dibSection = false;
  bool stock = false;             // the 1 x 1 bitmap of a fresh memory DC: never deleted
  BITMAPINFOHEADER header{};      // a DIB section's header as given (biHeight keeps its sign)
  std::unique_ptr<uint8_t[]> bits;  // the pointer is fixed; the pixels are guarded by mutex
  mutable std::mutex mutex;         // guards the pixels behind bits
  HDC selectedInto = nullptr;     // the DC it is selected into, if any; guarded by the table lock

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

// A bitmap by handle, taking the table lock for the lookup only; null for a handle of another
// kind or none. Lock the bitmap's mutex to read its pixels.
std::shared_ptr<BitmapObject> FindBitmap(HGDIOBJ h);

// Live objects, for the control surface's leak checks (stock objects not counted).
struct GdiCounts {
  int bitmaps = 0;
  int dcs = 0;
};
GdiCounts CountGdiObjects();

}  // namespace zel_platform
