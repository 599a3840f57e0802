// ddraw_overlay.cpp — the DirectDraw painter of paint mode: the frame drawn with GDI into an
// offscreen surface, presented to the primary surface clipped to the Java window, with a
// colour-keyed overlay bitmap composed over it on demand.
#include "output/ddraw_overlay.h"

#include <cstdio>

#include "graph/debug.h"
#include "output/dib.h"

namespace {

// Paints video frames through DirectDraw in two steps that share one set of surfaces under one
// mutex. drawFrame copies a GDI bitmap into an offscreen surface, and present composes the overlay
// if enabled and stretches the result onto the window's area of the primary surface. init must
// come first. When a step finds the surfaces lost or busy, it marks them so or rebuilds them at
// once, and a marked set is rebuilt by the next drawFrame. The public methods take the mutex and
// call the Locked variants, which expect it to be held already.
template <typename T>
void ReleaseAndClear(T*& p) {
  if (p != nullptr) {
    p->Release();
    p = nullptr;
  }
}

// The key that switches source keying off.
constexpr DWORD kNoKey = 0xFFFFF6ED;

// drawFrame answers 0 for the first five failed copies and -1 on the sixth, then counts afresh; a
// successful copy also resets the count.
constexpr int kBltFailuresReported = 5;
// Works the same way for SelectObject: the sixteenth failure in a row is reported, and the frame
// DC is thrown away with it.
constexpr int kSelectFailuresReported = 15;

// Hands back a surface the caller must release, or null for a missing device, a size that is not
// positive, or a refusal by DirectDraw.
IDirectDrawSurface* CreateSurface(IDirectDraw* directDraw, DWORD caps, int width, int height) {
  if (directDraw == nullptr || width <= 0 || height <= 0) return nullptr;
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  desc.ddsCaps.dwCaps = caps;
  IDirectDrawSurface* surface = nullptr;
  if (FAILED(directDraw->CreateSurface(&desc, &surface, nullptr))) return nullptr;
  return surface;
}

// A clipper whose clip list is the one rectangle (0, 0, width, height).
HRESULT SetRectangleClipList(IDirectDrawClipper* clipper, int width, int height) {
  // RGNDATA is a header followed directly by its rectangles, so this struct lays out a region of
  // exactly one rectangle that can be passed as RGNDATA.
  struct {
    RGNDATAHEADER header;
    RECT rect;
  } region = {};
  region.header.dwSize = sizeof(RGNDATAHEADER);
  region.header.iType = RDH_RECTANGLES;
  region.header.nCount = 1;
  region.header.nRgnSize = sizeof(RECT);
  region.rect = RECT{0, 0, width, height};
  region.header.rcBound = region.rect;
  return clipper->SetClipList(reinterpret_cast<LPRGNDATA>(&region), 0);
}

// Both codes are treated alike: the surfaces are given up and built again.
bool LostOrBusy(HRESULT hr) { return hr == DDERR_SURFACELOST || hr == DDERR_SURFACEBUSY; }

}  // namespace

IDirectDrawSurface* CreateOffscreenSurface(IDirectDraw* directDraw, int width, int height) {
  return CreateSurface(directDraw, DDSCAPS_OFFSCREENPLAIN, width, height);
}

// A memory DC compatible with the screen; drawFrame selects each frame bitmap into it for the
// copy.
CDirectDrawOverlay::CDirectDrawOverlay() : frameDC(CreateCompatibleDC(nullptr)) {}

// The device contexts and the overlay bitmap are the object's own; everything DirectDraw gave
// it goes in release.
CDirectDrawOverlay::~CDirectDrawOverlay() {
  // Runs without taking the mutex, so no other call may still be inside the object when it is
  // destroyed.
  releaseLocked();
  if (frameDC != nullptr) DeleteDC(frameDC);
  // releaseLocked frees the overlay's DC and bitmap only when an overlay surface exists, so either
  // can still be left here.
  if (overlayDC != nullptr) DeleteDC(overlayDC);
  if (overlayBitmap != nullptr) DeleteObject(overlayBitmap);
}

// std::mutex is not recursive: code that already holds the lock must call initLocked, or it would
// block on itself.
HRESULT CDirectDrawOverlay::init(HWND w, int videoWidth, int videoHeight, int ax, int ay) {
  std::lock_guard<std::mutex> hold(lock);
  return initLocked(w, videoWidth, videoHeight, ax, ay);
}

// Builds the device, the primary surface, its window clipper and the back buffer in that order,
// and undoes what it has made if a step fails.
HRESULT CDirectDrawOverlay::initLocked(HWND w, int videoWidth, int videoHeight, int ax, int ay) {
  // A second init (a re-attach) starts from nothing: the earlier surfaces go first.
  releaseLocked();
  // Set before anything can fail, along with the window and sizes below, so that a failed init can
  // be repeated by reinit with the same values.
  initialised = true;
  scaleKnown = false;
  window = w;
  width = videoWidth;
  // A negative height marks a top-down bitmap; only its magnitude matters for the surfaces.
  height = videoHeight < 0 ? -videoHeight : videoHeight;
  aspectX = ax;
  aspectY = ay;
  HRESULT hr = DirectDrawCreate(nullptr, &directDraw, nullptr);
  if (FAILED(hr) || directDraw == nullptr) {
    directDraw = nullptr;
    return FAILED(hr) ? hr : E_FAIL;
  }
  // DirectDraw wants a cooperative level before it creates surfaces. Normal mode keeps the desktop
  // shared with other windows.
  hr = directDraw->SetCooperativeLevel(w, DDSCL_NORMAL | DDSCL_MULTITHREADED);
  if (FAILED(hr)) {
    ReleaseAndClear(directDraw);
    return hr;
  }
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  // The primary surface takes its size from the display mode, so only the caps are given.
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  hr = directDraw->CreateSurface(&desc, &primarySurface, nullptr);
  if (FAILED(hr) || primarySurface == nullptr) {
    primarySurface = nullptr;
    ReleaseAndClear(directDraw);
    return FAILED(hr) ? hr : E_FAIL;
  }
  hr = directDraw->CreateClipper(0, &clipper, nullptr);
  // Tied to the window, the clipper confines drawing on the primary surface to the window's
  // visible parts. Without it a blit would paint over windows lying in front.
  if (SUCCEEDED(hr)) hr = clipper->SetHWnd(0, w);
  if (SUCCEEDED(hr)) hr = primarySurface->SetClipper(clipper);
  if (FAILED(hr)) {
    ReleaseAndClear(clipper);
    ReleaseAndClear(primarySurface);
    ReleaseAndClear(directDraw);
    return hr;
  }
  letterbox = false;
  letterboxTop = 0;
  letterboxHeight = height;
  // Equal aspect values, or a zero in either, leave the picture at full height.
  if (ax != 0 && ay != 0 && ax != ay && height != 0 &&
      static_cast<double>(width) / height != static_cast<double>(ax) / ay) {
    // The width is kept and the height follows from the aspect. A 720x576 frame at 16:9 gets 720 /
    // 16 * 9 = 405 lines starting at (576 - 405) / 2 = 85. A 720x480 frame at 4:3 gets 540 lines
    // and a top of -30, so the band can also exceed the frame.
    letterbox = true;
    letterboxHeight = static_cast<int>(static_cast<double>(width) / ax * ay);
    letterboxTop = (height - letterboxHeight) / 2;
  }
  backBuffer = CreateSurface(directDraw, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_LIVEVIDEO, width, height);
  if (backBuffer == nullptr) {
    ReleaseAndClear(clipper);
    ReleaseAndClear(primarySurface);
    ReleaseAndClear(directDraw);
    return E_FAIL;
  }
  // Every rebuild resets the frame rectangles to the whole frame, so earlier setRects values for
  // them are gone; the offsets and scales are kept.
  frameSourceRect = frameDestRect = RECT{0, 0, width, height};
  // overlayEnabled outlives a release, so a rebuild brings the overlay surfaces back by itself.
  if (overlayEnabled) {
    overlayDestRect = overlaySourceRect = RECT{0, 0, width, height};
    enableOverlayLocked();
  }
  // Cleared only after a complete build. A failed one leaves a set flag standing, and the next
  // drawFrame tries again.
  lost = false;
  return S_OK;
}

int CDirectDrawOverlay::reinit() {
  std::lock_guard<std::mutex> hold(lock);
  return reinitLocked();
}

// Returns 1 for success and 0 for failure; an object that was never initialised has nothing to
// rebuild and also counts as 1.
int CDirectDrawOverlay::reinitLocked() {
  if (!initialised) return 1;
  return initLocked(window, width, height, aspectX, aspectY) == S_OK ? 1 : 0;
}

void CDirectDrawOverlay::release() {
  std::lock_guard<std::mutex> hold(lock);
  releaseLocked();
}

// Gives back the DirectDraw objects but keeps the window, sizes, offsets and the initialised and
// overlayEnabled flags, which reinitLocked relies on.
void CDirectDrawOverlay::releaseLocked() {
  // Each pointer is cleared as it goes, so a second release finds nothing to give back.
  ReleaseAndClear(clipper);
  ReleaseAndClear(primarySurface);
  ReleaseAndClear(frameSurface);
  // The overlay's pixels go with its surface, so after a rebuild the overlay stays hidden until
  // setOverlayBitmap supplies them again.
  if (overlaySurface != nullptr) {
    ReleaseAndClear(overlaySurface);
    if (overlayBitmap != nullptr) DeleteObject(overlayBitmap);
    overlayBitmap = nullptr;
    // The overlay's DC is made anew with its next bitmap, so it goes with this one.
    if (overlayDC != nullptr) DeleteDC(overlayDC);
    overlayDC = nullptr;
  }
  ReleaseAndClear(overlayClipper);
  ReleaseAndClear(backBuffer);
  // Released last, because the surfaces and clippers above were created from it.
  ReleaseAndClear(directDraw);
}

// Returns 0 both for a drawn frame and for one quietly skipped, and -1 for a failure worth
// reporting. Nothing reaches the screen until present is called.
int CDirectDrawOverlay::drawFrame(HBITMAP frame, const BITMAPINFO* /*info*/) {
  std::lock_guard<std::mutex> hold(lock);
  if (lost) {
    // The release comes first: the surfaces of the lost device are not reused.
    releaseLocked();
    if (reinitLocked() == 0 && backBuffer == nullptr) return 0;
  }
  if (frame == nullptr) return 0;
  BITMAP bm = {};
  // GetObject yields 0 for a handle that is no bitmap; otherwise bm supplies the size of the copy.
  if (GetObject(frame, sizeof bm, &bm) == 0) return 0;
  // The frame that finds no back buffer is only used to size a new one and is itself skipped;
  // drawing starts with the next frame.
  if (backBuffer == nullptr) {
    backBuffer = CreateOffscreenSurface(directDraw, bm.bmWidth, bm.bmHeight);
    if (backBuffer == nullptr) DebugLine("can't create DD backbuffer");
    return 0;
  }
  // The DC is missing after repeated select failures made this method discard it.
  if (frameDC == nullptr) frameDC = CreateCompatibleDC(nullptr);
  // A bitmap can be selected into only one DC at a time, so this fails while the frame is still
  // selected elsewhere. The previous object is kept so that it can be put back on each way out.
  HGDIOBJ previous = SelectObject(frameDC, frame);
  if (previous == nullptr) {
    if (++selectFailures > kSelectFailuresReported) {
      DebugLine("DirectDraw: SelectObject failed");
      DeleteDC(frameDC);
      frameDC = nullptr;
      selectFailures = 0;
      return -1;
    }
    return 0;
  }
  selectFailures = 0;
  // With the overlay on, the frame goes to a surface of its own. present can then compose overlay
  // and frame afresh each time, without the overlay being drawn into the only copy of the frame.
  IDirectDrawSurface* target = overlayEnabled && frameSurface != nullptr ? frameSurface : backBuffer;
  HDC surfaceDC = nullptr;
  const HRESULT hr = target->GetDC(&surfaceDC);
  if (FAILED(hr)) {
    DebugPrint("DirectDraw: no dc ");
    DebugLine(ddErrorName(hr));
    SelectObject(frameDC, previous);
    // The rebuild happens at once, but this frame is dropped and -1 returned. If the rebuild
    // fails, lost stays set for the next call.
    if (LostOrBusy(hr)) {
      lost = true;
      releaseLocked();
      reinitLocked();
    }
    return -1;
  }
  // Copied pixel for pixel; any scaling is left to present.
  const BOOL copied = BitBlt(surfaceDC, 0, 0, bm.bmWidth, bm.bmHeight, frameDC, 0, 0, SRCCOPY);
  // GetDC keeps the surface locked, so the DC must go back before the surface can take part in a
  // blit.
  target->ReleaseDC(surfaceDC);
  SelectObject(frameDC, previous);
  if (!copied) {
    if (++bltFailures > kBltFailuresReported) {
      DebugLine("DirectDraw: blt error");
      bltFailures = 0;
      return -1;
    }
    return 0;
  }
  bltFailures = 0;
  return 0;
}

// Composes in the back buffer first and then sends one finished picture to the screen, so the
// overlay does not flicker over the video. Returns false without drawing while the surfaces are
// lost or missing.
bool CDirectDrawOverlay::present() {
  std::lock_guard<std::mutex> hold(lock);
  if (lost || backBuffer == nullptr || primarySurface == nullptr) return false;
  HRESULT hr = S_OK;
  if (overlayEnabled && frameSurface != nullptr) {
    hr = backBuffer->Blt(&frameDestRect, frameSurface, &frameSourceRect, DDBLT_ASYNC, nullptr);
    if (SUCCEEDED(hr) && overlayBitmap != nullptr && overlaySurface != nullptr) {
      // setOverlayBitmap forces the top byte of a nonzero key to FF, so a key of 0xFFF6ED is
      // stored as 0xFFFFF6ED, equals kNoKey and draws the overlay opaque.
      const DWORD flags = DDBLT_ASYNC | (colourKey != kNoKey ? DDBLT_KEYSRC : 0);
      // A failed overlay is only logged and leaves hr alone, so the video frame is still shown.
      if (FAILED(backBuffer->Blt(&overlayDestRect, overlaySurface, &overlaySourceRect, flags, nullptr))) {
        DebugLine("overlay blt failure");
      }
    }
  }
  if (SUCCEEDED(hr)) {
    RECT rect = {};
    GetClientRect(window, &rect);
    // Measured at the first present after an init and kept until the next one. A 720-pixel frame
    // in a client area 1440 wide gives 2.0.
    if (!scaleKnown && width > 0) {
      windowScale = static_cast<float>(rect.right - rect.left) / static_cast<float>(width);
      scaleKnown = true;
    }
    // Turns the band from frame lines into window pixels: with top 85, height 405 and scale 2.0
    // the rectangle runs from 170 to 980. Left and right keep the full client width.
    if (letterbox) {
      rect.top = static_cast<int>(letterboxTop * windowScale);
      rect.bottom = static_cast<int>((letterboxTop + letterboxHeight) * windowScale);
    }
    POINT origin = {0, 0};
    // The primary surface is addressed in screen coordinates, while the client rectangle starts at
    // (0, 0).
    ClientToScreen(window, &origin);
    OffsetRect(&rect, origin.x, origin.y);
    if (offsetX != 0 || offsetY != 0) {
      rect.left += offsetX;
      rect.top += offsetY;
    }
    // The scales size the picture, whatever its place on the screen.
    if (scaleX != 1.0f) rect.right = rect.left + static_cast<LONG>((rect.right - rect.left) * scaleX);
    if (scaleY != 1.0f) rect.bottom = rect.top + static_cast<LONG>((rect.bottom - rect.top) * scaleY);
    RECT source = {0, 0, width, height};
    hr = primarySurface->Blt(&rect, backBuffer, &source, DDBLT_ASYNC, nullptr);
  }
  // An invalid rectangle is kept out of the log, though the call still returns false for it.
  if (FAILED(hr) && hr != DDERR_INVALIDRECT) DebugLine(ddErrorName(hr));
  // Only marks the loss; the next drawFrame does the rebuild.
  if (LostOrBusy(hr)) lost = true;
  return SUCCEEDED(hr);
}

HRESULT CDirectDrawOverlay::enableOverlay() {
  std::lock_guard<std::mutex> hold(lock);
  return enableOverlayLocked();
}

// Creates only what is missing, so calling it again keeps the existing surfaces and their
// contents.
HRESULT CDirectDrawOverlay::enableOverlayLocked() {
  if (directDraw == nullptr) return E_FAIL;
  if (overlaySurface == nullptr) overlaySurface = CreateOffscreenSurface(directDraw, width, height);
  if (frameSurface == nullptr) frameSurface = CreateOffscreenSurface(directDraw, width, height);
  if (overlayClipper == nullptr && FAILED(directDraw->CreateClipper(0, &overlayClipper, nullptr))) {
    overlayClipper = nullptr;
    std::printf("ERROR");
    std::fflush(stdout);
  }
  // Without a clipper the overlay is not switched on, and drawFrame goes on using the back buffer
  // directly if the overlay was off before.
  if (overlayClipper == nullptr) return E_FAIL;
  // With a clip list, a destination rectangle reaching past the surface is cut to fit; without a
  // clipper DirectDraw refuses such a blit.
  SetRectangleClipList(overlayClipper, width, height);
  // One clipper serves all three surfaces, and each attached surface holds its own reference to
  // it. A surface that could not be made is skipped.
  for (IDirectDrawSurface* s : {backBuffer, overlaySurface, frameSurface}) {
    if (s != nullptr) s->SetClipper(overlayClipper);
  }
  overlayEnabled = true;
  return S_OK;
}

// dims must hold at least eight entries: 2 and 3 are the bitmap's width and height, 6 and 7 the
// size at which it is drawn. The pixels are 32-bit rows read from the top down.
HRESULT CDirectDrawOverlay::setOverlayBitmap(const BYTE* pixels, const int* dims, int key, float /*alpha*/) {
  std::lock_guard<std::mutex> hold(lock);
  if (directDraw == nullptr || backBuffer == nullptr) return E_FAIL;
  // Null pixels take the overlay away. The surface stays, and present skips it because the bitmap
  // is gone.
  if (pixels == nullptr) {
    if (overlayBitmap != nullptr) DeleteObject(overlayBitmap);
    overlayBitmap = nullptr;
    return S_OK;
  }
  if (dims == nullptr || dims[2] <= 0 || dims[3] <= 0) return E_FAIL;
  // A bitmap of another size is a new bitmap with a surface of its own.
  if (overlayBitmap != nullptr && (overlaySourceRect.right != dims[2] || overlaySourceRect.bottom != dims[3])) {
    if (overlayDC != nullptr) DeleteDC(overlayDC);
    overlayDC = nullptr;
    DeleteObject(overlayBitmap);
    overlayBitmap = nullptr;
    ReleaseAndClear(overlaySurface);
  }
  if (overlayBitmap == nullptr) {
    // Also records the current bitmap's size, against which the next call decides whether it can
    // reuse the bitmap.
    overlaySourceRect = RECT{0, 0, dims[2], dims[3]};
    overlayBitmapInfo = TopDownDibHeader(dims[2], dims[3], 32);
    HDC maker = CreateCompatibleDC(nullptr);
    overlayBitmap = CreateTopDownDib(maker, 0, 32, dims[2], dims[3]);
    if (maker != nullptr) DeleteDC(maker);
    if (overlayBitmap == nullptr) return E_FAIL;
  }
  overlayDestRect = RECT{0, 0, dims[6], dims[7]};
  BITMAPINFO info = {};
  info.bmiHeader = overlayBitmapInfo;
  SetDIBits(nullptr, overlayBitmap, 0, static_cast<UINT>(dims[3]), pixels, &info, DIB_RGB_COLORS);
  // A nonzero key gets FF as its top byte, so 0x00FF00 becomes 0xFF00FF00; a key of 0 stays 0 and
  // still keys, on the value 0.
  colourKey = key != 0 ? (static_cast<DWORD>(key) | 0xFF000000) : 0;
  if (overlaySurface == nullptr) overlaySurface = CreateOffscreenSurface(directDraw, dims[2], dims[3]);
  if (overlaySurface == nullptr) return E_FAIL;
  if (overlayClipper != nullptr) overlaySurface->SetClipper(overlayClipper);
  // Equal low and high values make a single transparent colour rather than a range.
  DDCOLORKEY ddKey = {colourKey, colourKey};
  overlaySurface->SetColorKey(DDCKEY_SRCBLT, &ddKey);
  if (overlayDC == nullptr) overlayDC = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(overlayDC, overlayBitmap);
  HDC surfaceDC = nullptr;
  if (SUCCEEDED(overlaySurface->GetDC(&surfaceDC))) {
    if (!BitBlt(surfaceDC, 0, 0, dims[6], dims[7], overlayDC, 0, 0, SRCCOPY)) DebugLine("DD: overlay blt error");
    overlaySurface->ReleaseDC(surfaceDC);
  } else {
    DebugLine("DD: overlay blt error");
  }
  // Deselecting the bitmap matters for the next call, since SetDIBits must not be given a bitmap
  // that is selected into a DC.
  if (previous != nullptr) SelectObject(overlayDC, previous);
  return S_OK;
}

// Only op 4 changes anything, and it reads five values: a selector and four numbers. Other ops are
// accepted without effect.
HRESULT CDirectDrawOverlay::setRects(int op, const int* values) {
  std::lock_guard<std::mutex> hold(lock);
  if (directDraw == nullptr || backBuffer == nullptr || values == nullptr) return E_FAIL;
  if (op != 4) return S_OK;
  // The edges come in pixels of the composed picture.
  auto place = [values](RECT* rect) { *rect = RECT{values[1], values[2], values[3], values[4]}; };
  // Selector 0 places the frame and 1 the overlay inside the composed picture; 2 moves and scales
  // that picture on the screen. Other selectors are ignored.
  switch (values[0]) {
    case 0:
      place(&frameDestRect);
      break;
    case 1:
      place(&overlayDestRect);
      break;
    case 2:
      offsetX = values[1];
      offsetY = values[2];
      // The wanted width is stored as a ratio to the frame: 360 for a 720-pixel frame gives 0.5.
      // An unknown frame width falls back to 1.0, which present treats as no scaling.
      scaleX = width > 0 ? static_cast<float>(values[3]) / static_cast<float>(width) : 1.0f;
      scaleY = height > 0 ? static_cast<float>(values[4]) / static_cast<float>(height) : 1.0f;
      break;
    default:
      break;
  }
  return S_OK;
}

// Searches the table from the top and returns a string with static lifetime that the caller must
// not free. Some DirectDraw codes are plain COM codes, so E_FAIL comes out as DDERR_GENERIC.
const char* ddErrorName(HRESULT hr) {
  static const struct {
    HRESULT code;
    const char* name;
  } kNames[] = {
    {DDERR_GENERIC, "DDERR_GENERIC"},
    {DDERR_HEIGHTALIGN, "DDERR_HEIGHTALIGN"},
    {DDERR_INCOMPATIBLEPRIMARY, "DDERR_INCOMPATIBLEPRIMARY"},
    {DDERR_INVALIDCAPS, "DDERR_INVALIDCAPS"},
    {DDERR_INVALIDCLIPLIST, "DDERR_INVALIDCLIPLIST"},
    {DDERR_INVALIDMODE, "DDERR_INVALIDMODE"},
    {DDERR_INVALIDOBJECT, "DDERR_INVALIDOBJECT"},
    {DDERR_INVALIDPARAMS, "DDERR_INVALIDPARAMS"},
    {DDERR_INVALIDPIXELFORMAT, "DDERR_INVALIDPIXELFORMAT"},
    {DDERR_INVALIDRECT, "DDERR_INVALIDRECT"},
    {DDERR_LOCKEDSURFACES, "DDERR_LOCKEDSURFACES"},
    {DDERR_NO3D, "DDERR_NO3D"},
    {DDERR_NOALPHAHW, "DDERR_NOALPHAHW"},
    {DDERR_NOSTEREOHARDWARE, "DDERR_NOSTEREOHARDWARE"},
    {DDERR_NOSURFACELEFT, "DDERR_NOSURFACELEFT"},
    {DDERR_NOCLIPLIST, "DDERR_NOCLIPLIST"},
    {DDERR_NOCOLORCONVHW, "DDERR_NOCOLORCONVHW"},
    {DDERR_NOCOOPERATIVELEVELSET, "DDERR_NOCOOPERATIVELEVELSET"},
    {DDERR_NOCOLORKEY, "DDERR_NOCOLORKEY"},
    {DDERR_NOCOLORKEYHW, "DDERR_NOCOLORKEYHW"},
    {DDERR_NODIRECTDRAWSUPPORT, "DDERR_NODIRECTDRAWSUPPORT"},
    {DDERR_NOEXCLUSIVEMODE, "DDERR_NOEXCLUSIVEMODE"},
    {DDERR_NOFLIPHW, "DDERR_NOFLIPHW"},
    {DDERR_NOGDI, "DDERR_NOGDI"},
    {DDERR_NOMIRRORHW, "DDERR_NOMIRRORHW"},
    {DDERR_NOTFOUND, "DDERR_NOTFOUND"},
    {DDERR_NOOVERLAYHW, "DDERR_NOOVERLAYHW"},
    {DDERR_OVERLAPPINGRECTS, "DDERR_OVERLAPPINGRECTS"},
    {DDERR_NORASTEROPHW, "DDERR_NORASTEROPHW"},
    {DDERR_NOROTATIONHW, "DDERR_NOROTATIONHW"},
    {DDERR_NOSTRETCHHW, "DDERR_NOSTRETCHHW"},
    {DDERR_NOT4BITCOLOR, "DDERR_NOT4BITCOLOR"},
    {DDERR_NOT4BITCOLORINDEX, "DDERR_NOT4BITCOLORINDEX"},
    {DDERR_NOT8BITCOLOR, "DDERR_NOT8BITCOLOR"},
    {DDERR_NOTEXTUREHW, "DDERR_NOTEXTUREHW"},
    {DDERR_NOVSYNCHW, "DDERR_NOVSYNCHW"},
    {DDERR_NOZBUFFERHW, "DDERR_NOZBUFFERHW"},
    {DDERR_NOZOVERLAYHW, "DDERR_NOZOVERLAYHW"},
    {DDERR_OUTOFCAPS, "DDERR_OUTOFCAPS"},
    {DDERR_OUTOFMEMORY, "DDERR_OUTOFMEMORY"},
    {DDERR_OUTOFVIDEOMEMORY, "DDERR_OUTOFVIDEOMEMORY"},
    {DDERR_OVERLAYCANTCLIP, "DDERR_OVERLAYCANTCLIP"},
    {DDERR_OVERLAYCOLORKEYONLYONEACTIVE, "DDERR_OVERLAYCOLORKEYONLYONEACTIVE"},
    {DDERR_PALETTEBUSY, "DDERR_PALETTEBUSY"},
    {DDERR_COLORKEYNOTSET, "DDERR_COLORKEYNOTSET"},
    {DDERR_SURFACEALREADYATTACHED, "DDERR_SURFACEALREADYATTACHED"},
    {DDERR_SURFACEALREADYDEPENDENT, "DDERR_SURFACEALREADYDEPENDENT"},
    {DDERR_SURFACEBUSY, "DDERR_SURFACEBUSY"},
    {DDERR_CANTLOCKSURFACE, "DDERR_CANTLOCKSURFACE"},
    {DDERR_SURFACEISOBSCURED, "DDERR_SURFACEISOBSCURED"},
    {DDERR_SURFACELOST, "DDERR_SURFACELOST"},
    {DDERR_SURFACENOTATTACHED, "DDERR_SURFACENOTATTACHED"},
    {DDERR_TOOBIGHEIGHT, "DDERR_TOOBIGHEIGHT"},
    {DDERR_TOOBIGSIZE, "DDERR_TOOBIGSIZE"},
    {DDERR_TOOBIGWIDTH, "DDERR_TOOBIGWIDTH"},
    {DDERR_UNSUPPORTED, "DDERR_UNSUPPORTED"},
    {DDERR_UNSUPPORTEDFORMAT, "DDERR_UNSUPPORTEDFORMAT"},
    {DDERR_UNSUPPORTEDMASK, "DDERR_UNSUPPORTEDMASK"},
    {DDERR_INVALIDSTREAM, "DDERR_INVALIDSTREAM"},
    {DDERR_VERTICALBLANKINPROGRESS, "DDERR_VERTICALBLANKINPROGRESS"},
    {DDERR_WASSTILLDRAWING, "DDERR_WASSTILLDRAWING"},
    {DDERR_DDSCAPSCOMPLEXREQUIRED, "DDERR_DDSCAPSCOMPLEXREQUIRED"},
    {DDERR_XALIGN, "DDERR_XALIGN"},
    {DDERR_INVALIDDIRECTDRAWGUID, "DDERR_INVALIDDIRECTDRAWGUID"},
    {DDERR_DIRECTDRAWALREADYCREATED, "DDERR_DIRECTDRAWALREADYCREATED"},
    {DDERR_NODIRECTDRAWHW, "DDERR_NODIRECTDRAWHW"},
    {DDERR_PRIMARYSURFACEALREADYEXISTS, "DDERR_PRIMARYSURFACEALREADYEXISTS"},
    {DDERR_NOEMULATION, "DDERR_NOEMULATION"},
    {DDERR_REGIONTOOSMALL, "DDERR_REGIONTOOSMALL"},
    {DDERR_CLIPPERISUSINGHWND, "DDERR_CLIPPERISUSINGHWND"},
    {DDERR_NOCLIPPERATTACHED, "DDERR_NOCLIPPERATTACHED"},
    {DDERR_NOHWND, "DDERR_NOHWND"},
    {DDERR_HWNDSUBCLASSED, "DDERR_HWNDSUBCLASSED"},
    {DDERR_HWNDALREADYSET, "DDERR_HWNDALREADYSET"},
    {DDERR_NOPALETTEATTACHED, "DDERR_NOPALETTEATTACHED"},
    {DDERR_NOPALETTEHW, "DDERR_NOPALETTEHW"},
    {DDERR_BLTFASTCANTCLIP, "DDERR_BLTFASTCANTCLIP"},
    {DDERR_NOBLTHW, "DDERR_NOBLTHW"},
    {DDERR_NODDROPSHW, "DDERR_NODDROPSHW"},
    {DDERR_OVERLAYNOTVISIBLE, "DDERR_OVERLAYNOTVISIBLE"},
    {DDERR_NOOVERLAYDEST, "DDERR_NOOVERLAYDEST"},
    {DDERR_INVALIDPOSITION, "DDERR_INVALIDPOSITION"},
    {DDERR_NOTAOVERLAYSURFACE, "DDERR_NOTAOVERLAYSURFACE"},
    {DDERR_EXCLUSIVEMODEALREADYSET, "DDERR_EXCLUSIVEMODEALREADYSET"},
    {DDERR_NOTFLIPPABLE, "DDERR_NOTFLIPPABLE"},
    {DDERR_CANTDUPLICATE, "DDERR_CANTDUPLICATE"},
    {DDERR_NOTLOCKED, "DDERR_NOTLOCKED"},
    {DDERR_CANTCREATEDC, "DDERR_CANTCREATEDC"},
    {DDERR_NODC, "DDERR_NODC"},
    {DDERR_WRONGMODE, "DDERR_WRONGMODE"},
    {DDERR_IMPLICITLYCREATED, "DDERR_IMPLICITLYCREATED"},
    {DDERR_NOTPALETTIZED, "DDERR_NOTPALETTIZED"},
    {DDERR_UNSUPPORTEDMODE, "DDERR_UNSUPPORTEDMODE"},
    {DDERR_NOMIPMAPHW, "DDERR_NOMIPMAPHW"},
    {DDERR_INVALIDSURFACETYPE, "DDERR_INVALIDSURFACETYPE"},
    {DDERR_NOOPTIMIZEHW, "DDERR_NOOPTIMIZEHW"},
    {DDERR_NOTLOADED, "DDERR_NOTLOADED"},
    {DDERR_NOFOCUSWINDOW, "DDERR_NOFOCUSWINDOW"},
    {DDERR_NOTONMIPMAPSUBLEVEL, "DDERR_NOTONMIPMAPSUBLEVEL"},
    {DDERR_DCALREADYCREATED, "DDERR_DCALREADYCREATED"},
    {DDERR_NONONLOCALVIDMEM, "DDERR_NONONLOCALVIDMEM"},
    {DDERR_CANTPAGELOCK, "DDERR_CANTPAGELOCK"},
    {DDERR_CANTPAGEUNLOCK, "DDERR_CANTPAGEUNLOCK"},
    {DDERR_NOTPAGELOCKED, "DDERR_NOTPAGELOCKED"},
  };
  for (const auto& n : kNames) {
    if (n.code == hr) return n.name;
  }
  return "Unknown Error";
}
