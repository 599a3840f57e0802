// ddraw_overlay.h — CDirectDrawOverlay, the DirectDraw state of one graph in paint mode.
//
// Made by CDSFiltergraph::setRenderFlags when no other video output is asked for, kept in the
// graph's ddrawOverlay, released and deleted by teardown. It holds the DirectDraw object, the
// primary surface with its clipper bound to the Java window, the back buffer that receives the
// frames, and the surfaces of the colour-keyed overlay layer, with the rectangles and the
// letterbox band that presenting uses.
//
// Threads: frames are drawn on the grabber's streaming thread, presentation and overlay changes
// happen on Java threads, release at a full-screen switch or teardown on a Java thread. The
// cooperative level makes DirectDraw serialise its own calls, but a release while a frame is
// being drawn would pull the surfaces from under it, so `lock` (this object's own, never
// process-wide) guards every field below across each public operation. Construction and
// deletion run on the Java thread that sets the graph up or tears it down.
#pragma once

#include <ddraw.h>
#include <windows.h>

#include <mutex>

class CDirectDrawOverlay {
 public:
  CDirectDrawOverlay();
  ~CDirectDrawOverlay();
  CDirectDrawOverlay(const CDirectDrawOverlay&) = delete;
  CDirectDrawOverlay& operator=(const CDirectDrawOverlay&) = delete;

  // Makes the DirectDraw object, the primary surface clipped to window and the back buffer of
  // the video size, and works out the letterbox band of the picture aspect. 0 on success.
  HRESULT init(HWND window, int width, int height, int aspectX, int aspectY);
  // 1 when not initialised yet or when init with the kept values succeeds, else 0.
  int reinit();
  // Gives back every surface, clipper and the DirectDraw object; a second call does nothing.
  void release();
  // Copies the frame DIB into the back buffer (or the frame surface while the overlay layer is
  // on). 0, or -1 when a run of failures is reported or the surface is lost.
  int drawFrame(HBITMAP frame, const BITMAPINFO* info);
  // Composes the overlay layer and shows the back buffer in the window; true on success.
  bool present();
  HRESULT enableOverlay();
  // dims: [2], [3] the bitmap's size, [6], [7] the part drawn; null pixels remove the layer.
  HRESULT setOverlayBitmap(const BYTE* pixels, const int* dims, int colourKey, float alpha);
  // op 4 with values[0] 0 (the video's place), 1 (the overlay's place) or 2 (insets and scales).
  HRESULT setRects(int op, const int* values);

  IDirectDraw* directDraw = nullptr;
  IDirectDrawSurface* primarySurface = nullptr;
  IDirectDrawSurface* backBuffer = nullptr;
  IDirectDrawSurface* overlaySurface = nullptr;
  IDirectDrawSurface* frameSurface = nullptr;
  IDirectDrawClipper* clipper = nullptr;
  IDirectDrawClipper* overlayClipper = nullptr;
  HWND window = nullptr;
  bool initialised = false;
  bool lost = false;           // a surface was lost or busy: the next frame starts again
  bool letterbox = false;
  bool scaleKnown = false;     // windowScale holds for the current surfaces
  bool overlayEnabled = false; // frames go to frameSurface and the overlay layer is composed
  int width = 0;
  int height = 0;
  int aspectX = 0;
  int aspectY = 0;
  int letterboxTop = 0;
  int letterboxHeight = 0;
  int bltFailures = 0;
  int selectFailures = 0;
  int offsetX = 0;
  int offsetY = 0;
  float windowScale = 1.0f;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  DWORD colourKey = 0xFFFFFFFF;
  HDC frameDC = nullptr;       // the frame bitmap is selected into it for each copy
  HDC overlayDC = nullptr;
  HBITMAP overlayBitmap = nullptr;
  BITMAPINFOHEADER overlayBitmapInfo = {};
  RECT overlaySourceRect = {};
  RECT overlayDestRect = {};
  RECT frameSourceRect = {};
  RECT frameDestRect = {};

 private:
  HRESULT initLocked(HWND window, int width, int height, int aspectX, int aspectY);
  int reinitLocked();
  void releaseLocked();
  HRESULT enableOverlayLocked();

  std::mutex lock;  // guards every field above across each public operation
};

// An offscreen surface of width x height, or null.
IDirectDrawSurface* CreateOffscreenSurface(IDirectDraw* directDraw, int width, int height);
// The DDERR_ name of a DirectDraw result, "Unknown Error" for any other value.
const char* ddErrorName(HRESULT hr);
