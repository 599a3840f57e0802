// ddraw_overlay.cpp — the DirectDraw state of paint mode: made with the graph's render flags,
// given back at a full-screen switch and at teardown.
#include "output/ddraw_overlay.h"

namespace {

template <typename T>
void ReleaseAndClear(T*& p) {
  if (p != nullptr) {
    p->Release();
    p = nullptr;
  }
}

}  // namespace

CDirectDrawOverlay::CDirectDrawOverlay() : frameDC(CreateCompatibleDC(nullptr)) {}

// The device contexts are the object's own; everything DirectDraw gave it goes in release.
CDirectDrawOverlay::~CDirectDrawOverlay() {
  if (frameDC != nullptr) DeleteDC(frameDC);
  if (overlayDC != nullptr) DeleteDC(overlayDC);
}

void CDirectDrawOverlay::release() {
  if (primarySurface != nullptr) {
    ReleaseAndClear(clipper);
    ReleaseAndClear(primarySurface);
  }
  if (overlayEnabled) {
    ReleaseAndClear(frameSurface);
    if (overlaySurface != nullptr) {
      ReleaseAndClear(overlaySurface);
      if (overlayBitmap != nullptr) DeleteObject(overlayBitmap);
      overlayBitmap = nullptr;
      // The overlay's DC is made anew with its next bitmap, so it goes with this one.
      if (overlayDC != nullptr) DeleteDC(overlayDC);
      overlayDC = nullptr;
    }
    ReleaseAndClear(overlayClipper);
  }
  ReleaseAndClear(backBuffer);
  ReleaseAndClear(directDraw);
}
