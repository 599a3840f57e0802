// ddraw_overlay.h — CDirectDrawOverlay, the DirectDraw state of one graph in paint mode.
//
// Made by CDSFiltergraph::setRenderFlags when no other video output is asked for, kept in the
// graph's ddrawOverlay, released and deleted by teardown. It holds the DirectDraw object, the
// primary surface with its clipper bound to the Java window, the back buffer that receives the
// frames, and the surfaces of the colour-keyed overlay layer, with the rectangles and the
// letterbox band that presenting uses.
//
// Threads: frames are drawn on the grabber's streaming thread, presentation and overlay changes
// happen on Java threads; there is no lock of zel's here, because the cooperative level asked
// for makes DirectDraw serialise its own calls. Construction, release and deletion run on the
// Java thread that sets the graph up or tears it down.
#pragma once

#include <ddraw.h>
#include <windows.h>

class CDirectDrawOverlay {
 public:
  CDirectDrawOverlay();
  ~CDirectDrawOverlay();
  CDirectDrawOverlay(const CDirectDrawOverlay&) = delete;
  CDirectDrawOverlay& operator=(const CDirectDrawOverlay&) = delete;

  // Gives back every surface, clipper and the DirectDraw object; a second call does nothing.
  void release();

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
};
