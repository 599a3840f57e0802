// ddraw.cpp — DirectDraw in windowed mode (DDSCL_NORMAL) on the platform's GDI.
#include <ddraw.h>
#include <winuser.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "com/com_object.h"
#include "gdi/pixels.h"
#include "ddraw/ddraw_objects.h"

namespace zel_platform {
namespace {

// The largest side a surface may have: a size field beyond it is refused, never allocated.
constexpr DWORD kMaxSide = 16384;

// The two counters rise and fall in the constructors and destructors of the DirectDraw objects and
// clippers; surfaces need no counter because the size of their set gives the number. They are
// atomic since objects may be made and released on different threads, with no lock shared between
// them.
std::atomic<int> liveObjects{0};
std::atomic<int> liveClippers{0};
std::atomic<bool> allBusy{false};

class DDSurface;
std::mutex liveSurfacesLock;  // guards liveSurfaces; never held across a GDI call
// Built on first use, so it does not depend on the order in which static objects are constructed.
// A caller must hold liveSurfacesLock for as long as it uses the returned reference.
std::set<DDSurface*>& LiveSurfaces() {
  static auto* surfaces = new std::set<DDSurface*>();  // never destroyed: objects may outlive exit
  return *surfaces;
}

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }


// ---- clipper ----

class DDClipper : public ComObject<IDirectDrawClipper> {
 public:
  DDClipper() { ++liveClippers; }
  ~DDClipper() override { --liveClippers; }

  // The window and clip list as a blit needs them.
  void Read(HWND* window, bool* hasList, RECT* bounds) {
    // All three values are copied under one lock, so a blit cannot pair the window of one setting
    // with the bounds of another. A blit calls this while holding its surface's mutex, so the
    // order is surface first, then clipper; code in this class must not take a surface's mutex
    // while it holds mutex_.
    std::lock_guard<std::mutex> hold(mutex_);
    *window = window_;
    *hasList = !list_.empty();
    *bounds = bounds_;
  }

  // Serves both steps of the usual protocol: with a null lpClipList it only reports the bytes
  // needed, otherwise it fills the buffer. The list is worked out anew on each call from the
  // window or the stored rectangles, so the answer for a window follows its current position and
  // size.
  STDMETHODIMP GetClipList(LPRECT lpRect, LPRGNDATA lpClipList, LPDWORD lpdwSize) override {
    if (lpdwSize == nullptr) return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> hold(mutex_);
    if (window_ == nullptr && list_.empty()) return DDERR_NOCLIPLIST;
    std::vector<RECT> rects = list_;
    // A window is described by one rectangle, its client area in screen coordinates. A client area
    // of 200 x 100 whose corner is at (50, 30) on the screen gives {50, 30, 250, 130}.
    if (window_ != nullptr) {
      RECT client{};
      GetClientRect(window_, &client);
      POINT origin{0, 0};
      ClientToScreen(window_, &origin);
      OffsetRect(&client, origin.x, origin.y);
      rects.assign(1, client);
    }
    if (lpRect != nullptr) {
      // A rectangle wholly outside lpRect becomes empty but stays in the list. The count therefore
      // does not depend on lpRect, and a size asked for without it also fits a later call that
      // passes it.
      for (RECT& r : rects) IntersectRect(&r, &r, lpRect);
    }
    // One rectangle needs the 32-byte header plus 16 bytes, 48 in all.
    const DWORD size = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    if (lpClipList == nullptr) {
      *lpdwSize = size;
      return DD_OK;
    }
    // *lpdwSize is the capacity of the caller's buffer here and is left as it was on this failure;
    // the needed size is reported only when lpClipList is null.
    if (*lpdwSize < size) return DDERR_REGIONTOOSMALL;
    lpClipList->rdh.dwSize = sizeof(RGNDATAHEADER);
    lpClipList->rdh.iType = RDH_RECTANGLES;
    lpClipList->rdh.nCount = static_cast<DWORD>(rects.size());
    lpClipList->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    RECT bound{0, 0, 0, 0};
    // UnionRect ignores empty rectangles, so those clipped away above do not pull the bounds
    // towards the origin.
    for (const RECT& r : rects) UnionRect(&bound, &bound, &r);
    lpClipList->rdh.rcBound = bound;
    std::memcpy(lpClipList->Buffer, rects.data(), rects.size() * sizeof(RECT));
    return DD_OK;
  }
  STDMETHODIMP GetHWnd(HWND* lphWnd) override {
    if (lphWnd == nullptr) return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> hold(mutex_);
    *lphWnd = window_;
    return DD_OK;
  }
  STDMETHODIMP Initialize(LPDIRECTDRAW, DWORD) override { return DDERR_ALREADYINITIALIZED; }
  STDMETHODIMP IsClipListChanged(BOOL* lpbChanged) override {
    if (lpbChanged == nullptr) return DDERR_INVALIDPARAMS;
    *lpbChanged = FALSE;
    return DD_OK;
  }
  // Replaces the whole list, or removes it when lpClipList is null. The new list is checked and
  // measured in locals first, and the fields change only once nothing can be refused any more, so
  // a rejected region leaves the old list in force.
  STDMETHODIMP SetClipList(LPRGNDATA lpClipList, DWORD dwFlags) override {
    if (dwFlags != 0) return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> hold(mutex_);
    // A clipper follows either a window or a list. The window has to be detached with SetHWnd(0,
    // nullptr) before a list is accepted.
    if (window_ != nullptr) return DDERR_CLIPPERISUSINGHWND;
    if (lpClipList == nullptr) {
      list_.clear();
      bounds_ = RECT{0, 0, 0, 0};
      return DD_OK;
    }
    // nRgnSize may be 0, which passes as not stated; otherwise it must cover the count, so three
    // rectangles need at least 48 bytes. The cap of 4096 rectangles is checked before the vector
    // is sized from nCount.
    const RGNDATAHEADER& h = lpClipList->rdh;
    // A count the header's own size field does not cover is a damaged region.
    if (h.dwSize != sizeof(RGNDATAHEADER) || h.iType != RDH_RECTANGLES || h.nCount == 0 || h.nCount > 4096 ||
        (h.nRgnSize != 0 && h.nRgnSize < h.nCount * sizeof(RECT))) {
      return DDERR_INVALIDCLIPLIST;
    }
    std::vector<RECT> rects(h.nCount);
    // Buffer is declared as an array of char, so the rectangles are copied out instead of being
    // read through a cast pointer.
    std::memcpy(rects.data(), lpClipList->Buffer, h.nCount * sizeof(RECT));
    RECT bound{0, 0, 0, 0};
    for (const RECT& r : rects) {
      // Only inverted rectangles are refused. One of zero width or height passes and adds nothing
      // to the bounds: {0,0,10,10}, {5,5,5,9} and {20,5,30,40} give {0,0,30,40}.
      if (r.right < r.left || r.bottom < r.top) return DDERR_INVALIDCLIPLIST;
      UnionRect(&bound, &bound, &r);
    }
    list_ = std::move(rects);
    bounds_ = bound;
    return DD_OK;
  }
  STDMETHODIMP SetHWnd(DWORD dwFlags, HWND hWnd) override {
    if (dwFlags != 0) return DDERR_INVALIDPARAMS;
    if (hWnd != nullptr && !IsWindow(hWnd)) return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> hold(mutex_);
    window_ = hWnd;
    // Cleared for a null window too, so a window and a list are never set together. bounds_ keeps
    // its old value, which does no harm because Read reports hasList as false and the blit then
    // ignores the bounds.
    list_.clear();
    return DD_OK;
  }

 private:
  std::mutex mutex_;  // guards the fields below
  HWND window_ = nullptr;
  std::vector<RECT> list_;
  RECT bounds_{0, 0, 0, 0};  // the clip list's bounding rectangle
};

// ---- surface ----

class DDSurface : public ComObject<IDirectDrawSurface> {
 public:
  // A primary surface (no pixels of its own) or an offscreen one of width x height.
  DDSurface(bool primary, LONG width, LONG height) : primary_(primary), width_(width), height_(height) {
    // A primary surface leaves all three GDI handles null. An offscreen one may end up with a null
    // handle if GDI runs short; the constructor cannot report that, so the creator must ask
    // Usable() before handing the surface out.
    if (!primary_) {
      const BITMAPINFO info = TopDownDibInfo(width, height);
      void* bits = nullptr;
      bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
      dc_ = CreateCompatibleDC(nullptr);
      // SelectObject returns the DC's initial bitmap, which is kept because the destructor has to
      // put it back before the DC is deleted.
      if (bitmap_ != nullptr && dc_ != nullptr) previous_ = SelectObject(dc_, bitmap_);
    }
    // Registration comes last, when the handles are settled. From here on
    // LoseAllDirectDrawSurfaces can reach the surface from another thread.
    std::lock_guard<std::mutex> hold(liveSurfacesLock);
    LiveSurfaces().insert(this);
  }
  ~DDSurface() override {
    {
      // Leaves the set before anything is torn down, so a thread walking the set under the lock
      // never meets a surface whose handles are gone. The inner scope ends the lock before the GDI
      // calls below.
      std::lock_guard<std::mutex> hold(liveSurfacesLock);
      LiveSurfaces().erase(this);
    }
    if (dc_ != nullptr) {
      // GDI does not delete a bitmap that is still selected into a DC, so the order is fixed: put
      // the old bitmap back, delete the DC, then delete the bitmap.
      SelectObject(dc_, previous_);
      DeleteDC(dc_);
    }
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    // Gives back the reference that SetClipper took.
    if (clipper_ != nullptr) clipper_->Release();
  }
  // Null handles are normal for a primary surface; for an offscreen one they mean that creation
  // failed.
  bool Usable() const { return primary_ || (bitmap_ != nullptr && dc_ != nullptr); }
  // Sets only the atomic flag and does not take mutex_. A blit holds mutex_ across GDI calls, so
  // waiting for it here would make the caller hold liveSurfacesLock for that long as well.
  void MarkLost() { lost_ = true; }
  void SetSourceKey(const DDCOLORKEY& key) {
    std::lock_guard<std::mutex> hold(mutex_);
    srcKey_ = key;
    hasSrcKey_ = true;
  }

  STDMETHODIMP AddAttachedSurface(LPDIRECTDRAWSURFACE) override { return DDERR_CANNOTATTACHSURFACE; }
  STDMETHODIMP AddOverlayDirtyRect(LPRECT) override { return DDERR_NOTAOVERLAYSURFACE; }
  STDMETHODIMP Blt(LPRECT lpDestRect, LPDIRECTDRAWSURFACE lpDDSrcSurface, LPRECT lpSrcRect, DWORD dwFlags,
                   LPDDBLTFX lpDDBltFx) override;
  STDMETHODIMP BltBatch(LPDDBLTBATCH, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
  // An unscaled Blt: the destination gets the size of the source rectangle, placed at (dwX, dwY).
  // A source of {10, 10, 42, 26} drawn at (100, 50) gives the destination {100, 50, 132, 66}.
  // Range, loss and busy checks are all left to Blt.
  STDMETHODIMP BltFast(DWORD dwX, DWORD dwY, LPDIRECTDRAWSURFACE lpDDSrcSurface, LPRECT lpSrcRect,
                       DWORD dwTrans) override {
    if (lpDDSrcSurface == nullptr) return DDERR_INVALIDPARAMS;
    RECT src{};
    if (lpSrcRect != nullptr) {
      src = *lpSrcRect;
    } else {
      DDSURFACEDESC desc{};
      // GetSurfaceDesc refuses a description whose dwSize is not set, which would leave the source
      // rectangle empty.
      desc.dwSize = sizeof desc;
      lpDDSrcSurface->GetSurfaceDesc(&desc);
      src = RECT{0, 0, static_cast<LONG>(desc.dwWidth), static_cast<LONG>(desc.dwHeight)};
    }
    RECT dst{static_cast<LONG>(dwX), static_cast<LONG>(dwY), static_cast<LONG>(dwX) + Width(src),
             static_cast<LONG>(dwY) + Height(src)};
    // DDBLTFAST_SRCCOLORKEY is 1.
    return Blt(&dst, lpDDSrcSurface, &src, (dwTrans & 1) != 0 ? DDBLT_KEYSRC : 0, nullptr);
  }
  STDMETHODIMP DeleteAttachedSurface(DWORD, LPDIRECTDRAWSURFACE) override { return DDERR_SURFACENOTATTACHED; }
  STDMETHODIMP EnumAttachedSurfaces(LPVOID, LPDDENUMSURFACESCALLBACK) override { return DD_OK; }
  STDMETHODIMP EnumOverlayZOrders(DWORD, LPVOID, LPDDENUMSURFACESCALLBACK) override {
    return DDERR_NOTAOVERLAYSURFACE;
  }
  // Flipping needs exclusive mode, which windowed painting never has.
  STDMETHODIMP Flip(LPDIRECTDRAWSURFACE, DWORD) override { return lost_ ? DDERR_SURFACELOST : DDERR_NOTFLIPPABLE; }
  STDMETHODIMP GetAttachedSurface(LPDDSCAPS, LPDIRECTDRAWSURFACE*) override { return DDERR_NOTFOUND; }
  STDMETHODIMP GetBltStatus(DWORD) override { return DD_OK; }
  STDMETHODIMP GetCaps(LPDDSCAPS lpDDSCaps) override {
    if (lpDDSCaps == nullptr) return DDERR_INVALIDPARAMS;
    lpDDSCaps->dwCaps = (primary_ ? DDSCAPS_PRIMARYSURFACE : DDSCAPS_OFFSCREENPLAIN) | DDSCAPS_SYSTEMMEMORY;
    return DD_OK;
  }
  // With no clipper attached the caller's pointer is set to null and the call fails. On success
  // the caller receives a reference of its own and must release it.
  STDMETHODIMP GetClipper(LPDIRECTDRAWCLIPPER* lplpDDClipper) override {
    if (lplpDDClipper == nullptr) return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> hold(mutex_);
    *lplpDDClipper = clipper_;
    if (clipper_ == nullptr) return DDERR_NOCLIPPERATTACHED;
    // Taken while the mutex is held; otherwise a SetClipper on another thread could drop the last
    // reference between the read and the AddRef.
    clipper_->AddRef();
    return DD_OK;
  }
  STDMETHODIMP GetColorKey(DWORD dwFlags, LPDDCOLORKEY lpDDColorKey) override {
    if (lpDDColorKey == nullptr || dwFlags != DDCKEY_SRCBLT) return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> hold(mutex_);
    if (!hasSrcKey_) return DDERR_NOCOLORKEY;
    *lpDDColorKey = srcKey_;
    return DD_OK;
  }
  // Hands out the surface's one DC, the same one blits use, to one holder at a time. Until
  // ReleaseDC takes it back, any blit from or to this surface answers DDERR_SURFACEBUSY, so each
  // GetDC that succeeds must be paired with a ReleaseDC.
  STDMETHODIMP GetDC(HDC* lphDC) override {
    if (lphDC == nullptr) return DDERR_INVALIDPARAMS;
    *lphDC = nullptr;
    // Loss is tested before the busy switch, here and in Blt, so a surface that is both lost and
    // busy answers DDERR_SURFACELOST.
    if (lost_) return DDERR_SURFACELOST;
    if (allBusy.load()) return DDERR_SURFACEBUSY;
    if (primary_) return DDERR_CANTCREATEDC;  // the screen is drawn through its clipper's window
    std::lock_guard<std::mutex> hold(mutex_);
    if (dcOut_) return DDERR_DCALREADYCREATED;
    dcOut_ = true;
    *lphDC = dc_;
    return DD_OK;
  }
  STDMETHODIMP GetFlipStatus(DWORD) override { return DDERR_NOTFLIPPABLE; }
  STDMETHODIMP GetOverlayPosition(LPLONG, LPLONG) override { return DDERR_NOTAOVERLAYSURFACE; }
  STDMETHODIMP GetPalette(LPDIRECTDRAWPALETTE*) override { return DDERR_NOPALETTEATTACHED; }
  STDMETHODIMP GetPixelFormat(LPDDPIXELFORMAT lpDDPixelFormat) override {
    if (lpDDPixelFormat == nullptr) return DDERR_INVALIDPARAMS;
    FillPixelFormat(lpDDPixelFormat);
    return DD_OK;
  }
  STDMETHODIMP GetSurfaceDesc(LPDDSURFACEDESC lpDDSurfaceDesc) override {
    // The caller must set dwSize beforehand. It is the only proof that the structure is as large
    // as the memset below assumes.
    if (lpDDSurfaceDesc == nullptr || lpDDSurfaceDesc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
    std::memset(lpDDSurfaceDesc, 0, sizeof(DDSURFACEDESC));
    lpDDSurfaceDesc->dwSize = sizeof(DDSURFACEDESC);
    lpDDSurfaceDesc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    lpDDSurfaceDesc->dwWidth = static_cast<DWORD>(width_);
    lpDDSurfaceDesc->dwHeight = static_cast<DWORD>(height_);
    // Four bytes to a pixel and no padding between rows: a width of 640 gives a pitch of 2560.
    lpDDSurfaceDesc->lPitch = width_ * 4;
    GetCaps(&lpDDSurfaceDesc->ddsCaps);
    lpDDSurfaceDesc->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    FillPixelFormat(&lpDDSurfaceDesc->ddpfPixelFormat);
    return DD_OK;
  }
  STDMETHODIMP Initialize(LPDIRECTDRAW, LPDDSURFACEDESC) override { return DDERR_ALREADYINITIALIZED; }
  STDMETHODIMP IsLost() override { return lost_ ? DDERR_SURFACELOST : DD_OK; }
  STDMETHODIMP Lock(LPRECT, LPDDSURFACEDESC, DWORD, HANDLE) override { return DDERR_CANTLOCKSURFACE; }
  STDMETHODIMP ReleaseDC(HDC hDC) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // Only the handle that GetDC gave out is accepted, and only while it is out; a second release
    // fails with DDERR_NODC.
    if (!dcOut_ || hDC != dc_) return DDERR_NODC;
    dcOut_ = false;
    return DD_OK;
  }
  STDMETHODIMP Restore() override {
    // Losing a surface changes nothing but this flag, so an offscreen surface still has its old
    // pixels after Restore.
    lost_ = false;
    return DD_OK;
  }
  STDMETHODIMP SetClipper(LPDIRECTDRAWCLIPPER lpDDClipper) override {
    // The new reference is taken before the old one is dropped, so setting the clipper that is
    // already attached cannot destroy it in between.
    if (lpDDClipper != nullptr) lpDDClipper->AddRef();
    IDirectDrawClipper* old = nullptr;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      old = clipper_;
      clipper_ = lpDDClipper;
    }
    // Released after the mutex is let go, since this may be the last reference and run the
    // clipper's destructor.
    if (old != nullptr) old->Release();
    return DD_OK;
  }
  STDMETHODIMP SetColorKey(DWORD dwFlags, LPDDCOLORKEY lpDDColorKey) override {
    if (dwFlags != DDCKEY_SRCBLT) return DDERR_UNSUPPORTED;  // only source keys for blits
    std::lock_guard<std::mutex> hold(mutex_);
    // A null key removes the one that was set; a keyed blit from this surface then fails with
    // DDERR_COLORKEYNOTSET.
    hasSrcKey_ = lpDDColorKey != nullptr;
    if (lpDDColorKey != nullptr) srcKey_ = *lpDDColorKey;
    return DD_OK;
  }
  STDMETHODIMP SetOverlayPosition(LONG, LONG) override { return DDERR_NOTAOVERLAYSURFACE; }
  STDMETHODIMP SetPalette(LPDIRECTDRAWPALETTE) override { return DDERR_NOTPALETTIZED; }
  STDMETHODIMP Unlock(LPVOID) override { return DDERR_NOTLOCKED; }
  STDMETHODIMP UpdateOverlay(LPRECT, LPDIRECTDRAWSURFACE, LPRECT, DWORD, LPDDOVERLAYFX) override {
    return DDERR_NOTAOVERLAYSURFACE;
  }
  STDMETHODIMP UpdateOverlayDisplay(DWORD) override { return DDERR_NOTAOVERLAYSURFACE; }
  STDMETHODIMP UpdateOverlayZOrder(DWORD, LPDIRECTDRAWSURFACE) override { return DDERR_NOTAOVERLAYSURFACE; }

 private:
  // Describes pixels as 0x00RRGGBB: pure red is 0x00FF0000 and pure blue 0x000000FF. The top byte
  // belongs to no channel, which is why the key comparison in BltOffscreen masks it off.
  static void FillPixelFormat(DDPIXELFORMAT* pf) {
    pf->dwSize = sizeof(DDPIXELFORMAT);
    pf->dwFlags = DDPF_RGB;
    pf->dwFourCC = 0;
    pf->dwRGBBitCount = 32;
    pf->dwRBitMask = 0x00FF0000;
    pf->dwGBitMask = 0x0000FF00;
    pf->dwBBitMask = 0x000000FF;
    pf->dwRGBAlphaBitMask = 0;
  }
  HRESULT BltToScreen(const RECT& dst, DDSurface* src, const RECT& srcRect);
  HRESULT BltOffscreen(RECT dst, DDSurface* src, const RECT& srcRect, bool keyed);

  // Fixed at construction, so these three are read without the mutex, also by a blit that has this
  // surface as its source.
  const bool primary_;
  const LONG width_;
  const LONG height_;
  HBITMAP bitmap_ = nullptr;  // offscreen: the pixels, selected into dc_ for the surface's life
  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  // Atomic instead of guarded by mutex_, because MarkLost, IsLost and Restore use it without that
  // lock.
  std::atomic<bool> lost_{false};
  std::mutex mutex_;  // guards the fields below
  bool dcOut_ = false;  // GetDC handed dc_ out and ReleaseDC has not taken it back
  IDirectDrawClipper* clipper_ = nullptr;
  DDCOLORKEY srcKey_{0, 0};
  bool hasSrcKey_ = false;
};

// A plain downcast with no check at run time: the pointer must be a surface made by CreateSurface
// in this library.
DDSurface* SurfaceOf(IDirectDrawSurface* s) { return static_cast<DDSurface*>(s); }

// Checks everything that does not need a lock, fills in the default rectangles and passes the copy
// to BltToScreen or BltOffscreen. DDBLT_ASYNC and DDBLT_WAIT are accepted but change nothing: the
// copy is made within the call, and a busy surface is reported at once, not waited for.
STDMETHODIMP DDSurface::Blt(LPRECT lpDestRect, LPDIRECTDRAWSURFACE lpDDSrcSurface, LPRECT lpSrcRect, DWORD dwFlags,
                            LPDDBLTFX lpDDBltFx) {
  if (lpDDBltFx != nullptr || (dwFlags & ~static_cast<DWORD>(DDBLT_ASYNC | DDBLT_WAIT | DDBLT_KEYSRC)) != 0) {
    return DDERR_UNSUPPORTED;  // fills, effects and destination keys are not here
  }
  if (lpDDSrcSurface == nullptr) return DDERR_INVALIDPARAMS;
  DDSurface* src = SurfaceOf(lpDDSrcSurface);
  if (lost_ || src->lost_) return DDERR_SURFACELOST;
  if (allBusy.load()) return DDERR_SURFACEBUSY;
  // A primary surface has no DC or bitmap to read from, so it can be a destination but never a
  // source.
  if (src->primary_ || !src->Usable() || !Usable()) return DDERR_INVALIDOBJECT;
  // Coordinates far off any screen are a damaged rectangle, refused before any arithmetic.
  constexpr LONG kFar = 1 << 24;
  if (lpDestRect != nullptr && (std::abs(lpDestRect->left) > kFar || std::abs(lpDestRect->right) > kFar ||
                                std::abs(lpDestRect->top) > kFar || std::abs(lpDestRect->bottom) > kFar)) {
    return DDERR_INVALIDRECT;
  }
  // The source rectangle must lie wholly on the source and be non-empty. The pixel loop in
  // BltOffscreen indexes its buffer with no further check and relies on this.
  const RECT srcRect = lpSrcRect != nullptr ? *lpSrcRect : RECT{0, 0, src->width_, src->height_};
  if (srcRect.left < 0 || srcRect.top < 0 || srcRect.right > src->width_ || srcRect.bottom > src->height_ ||
      Width(srcRect) <= 0 || Height(srcRect) <= 0) {
    return DDERR_INVALIDRECT;
  }
  if (primary_) {
    if ((dwFlags & DDBLT_KEYSRC) != 0) return DDERR_NOCOLORKEYHW;
    // For the primary surface, destination coordinates are screen coordinates, and a null
    // rectangle means the whole screen.
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const RECT dst = lpDestRect != nullptr ? *lpDestRect : screen;
    return BltToScreen(dst, src, srcRect);
  }
  const RECT dst = lpDestRect != nullptr ? *lpDestRect : RECT{0, 0, width_, height_};
  return BltOffscreen(dst, src, srcRect, (dwFlags & DDBLT_KEYSRC) != 0);
}

HRESULT DDSurface::BltToScreen(const RECT& dst, DDSurface* src, const RECT& srcRect) {
  if (Width(dst) <= 0 || Height(dst) <= 0) return DDERR_INVALIDRECT;
  // Stays null when there is no clipper or the clipper has no window. The origin then remains (0,
  // 0), and GetDC(nullptr) gives the DC of the entire screen, so the same code draws at plain
  // screen coordinates.
  HWND window = nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (clipper_ != nullptr) {
      bool hasList = false;
      RECT bounds{};
      static_cast<DDClipper*>(clipper_)->Read(&window, &hasList, &bounds);
    }
  }
  // Screen coordinates become the window's client coordinates; the window's DC keeps the
  // picture inside its client area, as the clipper does on Windows.
  POINT origin{0, 0};
  if (window != nullptr && !ClientToScreen(window, &origin)) return DDERR_INVALIDOBJECT;
  std::lock_guard<std::mutex> hold(src->mutex_);
  // Tested under the source's mutex, which is held until the copy is done, so GetDC cannot hand
  // the source's DC out halfway through.
  if (src->dcOut_) return DDERR_SURFACEBUSY;
  HDC target = ::GetDC(window);
  if (target == nullptr) return DDERR_GENERIC;
  // With the client area's corner at (100, 80) on the screen, a destination at (300, 200) is drawn
  // at (200, 120) in the window's DC.
  const BOOL ok = StretchBlt(target, dst.left - origin.x, dst.top - origin.y, Width(dst), Height(dst), src->dc_,
                             srcRect.left, srcRect.top, Width(srcRect), Height(srcRect), SRCCOPY);
  ::ReleaseDC(window, target);
  return ok ? DD_OK : DDERR_GENERIC;
}

// Copies with one StretchBlt when there is no key and nothing is clipped, and otherwise pixel by
// pixel through buffers in memory. The destination may reach past the surface only if a clipper is
// attached.
HRESULT DDSurface::BltOffscreen(RECT dst, DDSurface* src, const RECT& srcRect, bool keyed) {
  if (Width(dst) <= 0 || Height(dst) <= 0) return DDERR_INVALIDRECT;
  const RECT whole{0, 0, width_, height_};
  RECT clip = whole;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (clipper_ != nullptr) {
      HWND window = nullptr;
      bool hasList = false;
      RECT bounds{};
      static_cast<DDClipper*>(clipper_)->Read(&window, &hasList, &bounds);
      // A clipper that has only a window, or nothing set at all, leaves the whole surface as the
      // clip. Intersecting with the surface keeps the pixel loop's indices inside the buffer even
      // when the list's bounds are larger.
      if (hasList) IntersectRect(&clip, &whole, &bounds);
    } else if (dst.left < 0 || dst.top < 0 || dst.right > width_ || dst.bottom > height_) {
      return DDERR_INVALIDRECT;  // without a clipper the rectangle must lie on the surface
    }
  }
  // Both surfaces' DCs stay with them for the copy (one mutex when a surface copies itself).
  std::unique_lock<std::mutex> mine(mutex_, std::defer_lock);
  std::unique_lock<std::mutex> theirs(src->mutex_, std::defer_lock);
  // Locking a std::mutex twice on one thread is undefined, so a surface copied onto itself takes
  // its mutex once. For two surfaces std::lock avoids the deadlock of one thread copying A to B
  // while another copies B to A.
  if (src == this) {
    mine.lock();
  } else {
    std::lock(mine, theirs);
  }
  if (dcOut_ || src->dcOut_) return DDERR_SURFACEBUSY;
  if (!keyed) {
    // Clipping through the intersection keeps the stretch of the whole rectangle.
    RECT visible{};
    // Nothing visible counts as success, not as an error.
    if (!IntersectRect(&visible, &dst, &clip)) return DD_OK;
    // When part of the rectangle is cut off, control falls through to the pixel loop, which scales
    // by the full rectangle and writes only the visible part.
    if (EqualRect(&visible, &dst)) {
      return StretchBlt(dc_, dst.left, dst.top, Width(dst), Height(dst), src->dc_, srcRect.left, srcRect.top,
                        Width(srcRect), Height(srcRect), SRCCOPY)
                 ? DD_OK
                 : DDERR_GENERIC;
    }
  } else if (!src->hasSrcKey_) {
    return DDERR_COLORKEYNOTSET;
  }
  // Pixel by pixel: the clipped part of the stretch, and the source key left out.
  const BITMAPINFO srcInfo = TopDownDibInfo(src->width_, src->height_);
  const BITMAPINFO dstInfo = TopDownDibInfo(width_, height_);
  // The source is read into a buffer of its own before any pixel is written, so a surface copied
  // onto itself with overlapping rectangles does not pick up pixels it has just changed.
  std::vector<DWORD> from(static_cast<size_t>(src->width_) * static_cast<size_t>(src->height_));
  std::vector<DWORD> to(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  BITMAPINFO query = srcInfo;
  if (GetDIBits(src->dc_, src->bitmap_, 0, static_cast<UINT>(src->height_), from.data(), &query, DIB_RGB_COLORS) <= 0) {
    return DDERR_GENERIC;
  }
  query = dstInfo;
  // The destination is read as well because SetDIBits writes the whole surface back; pixels that
  // are clipped or match the key keep the values read here.
  if (GetDIBits(dc_, bitmap_, 0, static_cast<UINT>(height_), to.data(), &query, DIB_RGB_COLORS) <= 0) {
    return DDERR_GENERIC;
  }
  const DWORD low = src->srcKey_.dwColorSpaceLowValue & 0xFFFFFF;
  const DWORD high = src->srcKey_.dwColorSpaceHighValue & 0xFFFFFF;
  // Each 8-bit channel must lie within its own range, both ends included. With low 0x102030 and
  // high 0x203040, the pixel 0x182838 matches, but 0x180038 does not: its green of 0 is below
  // 0x20, although the number as a whole lies between the two.
  auto inKey = [low, high](DWORD p) {
    for (int shift = 0; shift < 24; shift += 8) {
      const DWORD c = (p >> shift) & 0xFF;
      if (c < ((low >> shift) & 0xFF) || c > ((high >> shift) & 0xFF)) return false;
    }
    return true;
  };
  const LONG dw = Width(dst), dh = Height(dst), sw = Width(srcRect), sh = Height(srcRect);
  for (LONG y = std::max(dst.top, clip.top); y < std::min(dst.bottom, clip.bottom); ++y) {
    // Offsets count from the unclipped dst.top, so clipping does not shift the picture. With
    // dst.top 10, a height of 20 and a source height of 10, row 15 reads source row 5 * 10 / 20 =
    // 2. The product needs 64 bits: dst.top may be as low as -(1 << 24) and the source 16384 high.
    // As y stays below dst.bottom, the result stays below sh.
    const LONG sy = srcRect.top + static_cast<LONG>(static_cast<int64_t>(y - dst.top) * sh / dh);
    for (LONG x = std::max(dst.left, clip.left); x < std::min(dst.right, clip.right); ++x) {
      const LONG sx = srcRect.left + static_cast<LONG>(static_cast<int64_t>(x - dst.left) * sw / dw);
      const DWORD p = from[static_cast<size_t>(sy) * static_cast<size_t>(src->width_) + static_cast<size_t>(sx)];
      if (keyed && inKey(p & 0xFFFFFF)) continue;
      to[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] = p;
    }
  }
  return SetDIBits(dc_, bitmap_, 0, static_cast<UINT>(height_), to.data(), &dstInfo, DIB_RGB_COLORS) > 0
             ? DD_OK
             : DDERR_GENERIC;
}

// ---- DirectDraw object ----

class DDObject : public ComObject<IDirectDraw> {
 public:
  DDObject() { ++liveObjects; }
  ~DDObject() override { --liveObjects; }

  STDMETHODIMP Compact() override { return DD_OK; }
  STDMETHODIMP CreateClipper(DWORD dwFlags, LPDIRECTDRAWCLIPPER* lplpDDClipper, IUnknown* pUnkOuter) override {
    if (lplpDDClipper == nullptr || dwFlags != 0) return DDERR_INVALIDPARAMS;
    *lplpDDClipper = nullptr;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    auto* clipper = new (std::nothrow) DDClipper();
    if (clipper == nullptr) return DDERR_OUTOFMEMORY;
    *lplpDDClipper = clipper;
    return DD_OK;
  }
  STDMETHODIMP CreatePalette(DWORD, LPPALETTEENTRY, LPDIRECTDRAWPALETTE*, IUnknown*) override {
    return DDERR_UNSUPPORTED;
  }
  // Makes a primary surface the size of the screen or an offscreen one of the size asked for.
  // SetCooperativeLevel must have succeeded first. *lplpDDSurface is set to null early and filled
  // only at the end, so a failure after that point leaves the caller with null.
  STDMETHODIMP CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* lplpDDSurface, IUnknown* pUnkOuter) override {
    if (desc == nullptr || lplpDDSurface == nullptr || desc->dwSize != sizeof(DDSURFACEDESC)) {
      return DDERR_INVALIDPARAMS;
    }
    *lplpDDSurface = nullptr;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    if (!cooperative_) return DDERR_NOCOOPERATIVELEVELSET;
    if ((desc->dwFlags & DDSD_CAPS) == 0) return DDERR_INVALIDPARAMS;
    const DWORD caps = desc->ddsCaps.dwCaps;
    if ((caps & (DDSCAPS_FLIP | DDSCAPS_OVERLAY)) != 0) {
      // When both capabilities are asked for, the answer for flipping wins.
      return (caps & DDSCAPS_FLIP) != 0 ? DDERR_NOEXCLUSIVEMODE : DDERR_NOOVERLAYHW;
    }
    DDSurface* surface = nullptr;
    if ((caps & DDSCAPS_PRIMARYSURFACE) != 0) {
      // The primary surface takes its size from the screen, so a description that brings its own
      // width or height is refused.
      if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != 0) return DDERR_INVALIDPARAMS;
      surface = new (std::nothrow) DDSurface(true, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    } else {
      // Both flags must be present; the comparison with the full mask also catches a description
      // that gives only one side.
      if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
      if (desc->dwWidth == 0 || desc->dwHeight == 0) return DDERR_INVALIDPARAMS;
      // This limit also makes the casts to LONG below exact and keeps a row within 65536 bytes.
      if (desc->dwWidth > kMaxSide || desc->dwHeight > kMaxSide) return DDERR_TOOBIGSIZE;
      surface = new (std::nothrow)
          DDSurface(false, static_cast<LONG>(desc->dwWidth), static_cast<LONG>(desc->dwHeight));
    }
    if (surface == nullptr) return DDERR_OUTOFMEMORY;
    // The constructor cannot return an error, so failed GDI allocations show up here; the
    // destructor copes with either handle being null.
    if (!surface->Usable()) {
      surface->Release();
      return DDERR_OUTOFMEMORY;
    }
    if ((desc->dwFlags & DDSD_CKSRCBLT) != 0) surface->SetSourceKey(desc->ddckCKSrcBlt);
    *lplpDDSurface = surface;
    return DD_OK;
  }
  STDMETHODIMP DuplicateSurface(LPDIRECTDRAWSURFACE, LPDIRECTDRAWSURFACE*) override { return DDERR_CANTDUPLICATE; }
  STDMETHODIMP EnumDisplayModes(DWORD, LPDDSURFACEDESC, LPVOID, LPDDENUMMODESCALLBACK) override {
    return DDERR_UNSUPPORTED;
  }
  STDMETHODIMP EnumSurfaces(DWORD, LPDDSURFACEDESC, LPVOID, LPDDENUMSURFACESCALLBACK) override {
    return DDERR_UNSUPPORTED;
  }
  STDMETHODIMP FlipToGDISurface() override { return DD_OK; }
  STDMETHODIMP GetCaps(LPDDCAPS, LPDDCAPS) override { return DDERR_UNSUPPORTED; }
  STDMETHODIMP GetDisplayMode(LPDDSURFACEDESC desc) override {
    if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
    std::memset(desc, 0, sizeof(DDSURFACEDESC));
    desc->dwSize = sizeof(DDSURFACEDESC);
    // No surface is involved here, so neither pitch nor capabilities are flagged, and the colour
    // masks stay zero from the memset.
    desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc->dwWidth = static_cast<DWORD>(GetSystemMetrics(SM_CXSCREEN));
    desc->dwHeight = static_cast<DWORD>(GetSystemMetrics(SM_CYSCREEN));
    desc->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc->ddpfPixelFormat.dwFlags = DDPF_RGB;
    desc->ddpfPixelFormat.dwRGBBitCount = 32;
    return DD_OK;
  }
  STDMETHODIMP GetFourCCCodes(LPDWORD lpNumCodes, LPDWORD) override {
    if (lpNumCodes == nullptr) return DDERR_INVALIDPARAMS;
    *lpNumCodes = 0;
    return DD_OK;
  }
  STDMETHODIMP GetGDISurface(LPDIRECTDRAWSURFACE*) override { return DDERR_NOTFOUND; }
  STDMETHODIMP GetMonitorFrequency(LPDWORD) override { return DDERR_UNSUPPORTED; }
  STDMETHODIMP GetScanLine(LPDWORD) override { return DDERR_UNSUPPORTED; }
  STDMETHODIMP GetVerticalBlankStatus(LPBOOL lpbIsInVB) override {
    if (lpbIsInVB == nullptr) return DDERR_INVALIDPARAMS;
    *lpbIsInVB = FALSE;
    return DD_OK;
  }
  STDMETHODIMP Initialize(GUID*) override { return DDERR_ALREADYINITIALIZED; }
  STDMETHODIMP RestoreDisplayMode() override { return DD_OK; }
  STDMETHODIMP SetCooperativeLevel(HWND hWnd, DWORD dwFlags) override {
    // Windowed painting only: normal level, optionally multithreaded.
    if ((dwFlags & DDSCL_NORMAL) == 0 || (dwFlags & (DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN)) != 0) {
      return (dwFlags & DDSCL_EXCLUSIVE) != 0 ? DDERR_UNSUPPORTED : DDERR_INVALIDPARAMS;
    }
    // A null window is accepted. The handle is only checked and not stored: what CreateSurface
    // needs to know is that the level was set, and the window to draw into comes from a clipper.
    if (hWnd != nullptr && !IsWindow(hWnd)) return DDERR_INVALIDPARAMS;
    cooperative_ = true;
    return DD_OK;
  }
  STDMETHODIMP SetDisplayMode(DWORD, DWORD, DWORD) override { return DDERR_NOEXCLUSIVEMODE; }
  STDMETHODIMP WaitForVerticalBlank(DWORD, HANDLE) override { return DD_OK; }

 private:
  std::atomic<bool> cooperative_{false};
};

}  // namespace

// The three numbers are read one after another, not as one snapshot, so they agree with each other
// only while no other thread creates or releases objects.
DirectDrawCounts CountDirectDrawObjects() {
  DirectDrawCounts c;
  c.objects = liveObjects.load();
  c.clippers = liveClippers.load();
  std::lock_guard<std::mutex> hold(liveSurfacesLock);
  c.surfaces = static_cast<int>(LiveSurfaces().size());
  return c;
}

int LoseAllDirectDrawSurfaces() {
  // The lock keeps each surface in the set, and so not yet torn down, while it is marked. Surfaces
  // created afterwards are not lost, and each marked one stays lost until its own Restore is
  // called.
  std::lock_guard<std::mutex> hold(liveSurfacesLock);
  for (DDSurface* s : LiveSurfaces()) s->MarkLost();
  return static_cast<int>(LiveSurfaces().size());
}

// Stays in force until it is cleared. The flag is read near the start of GetDC and Blt, so a blit
// already past that test still completes.
void SetAllDirectDrawSurfacesBusy(bool busy) { allBusy = busy; }

}  // namespace zel_platform

HRESULT WINAPI DirectDrawCreate(GUID* lpGUID, LPDIRECTDRAW* lplpDD, IUnknown* pUnkOuter) {
  if (lplpDD == nullptr) return DDERR_INVALIDPARAMS;
  *lplpDD = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  // Only the default display device (null, or DDCREATE_EMULATIONONLY / HARDWAREONLY as values).
  const auto token = reinterpret_cast<uintptr_t>(lpGUID);
  // The pointer's value is compared and never dereferenced: 1 and 2 are constants passed in place
  // of an address. The address of a real GUID is refused, whatever it holds.
  if (lpGUID != nullptr && token != 1 && token != 2) return DDERR_INVALIDDIRECTDRAWGUID;
  auto* object = new (std::nothrow) zel_platform::DDObject();
  if (object == nullptr) return DDERR_OUTOFMEMORY;
  *lplpDD = object;
  return DD_OK;
}
