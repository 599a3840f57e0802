// vmr_mixer.h — CVMRMixer, the Video Mixing Renderer 9 of one graph in VMR9 mode.
//
// The mixer creates the renderer in windowless mode and adds it to the graph, binds it to the
// Java window (the clipping window) and takes the place of the graph's old video renderer, sets
// the video's place in that window, frees one of its inputs for another source, and reads the
// picture it currently shows.
//
// Ownership: made by CDSFiltergraph::setRenderFlags in VMR9 mode, kept in the graph's vmrMixer,
// closed by teardown (CloseVMR) and deleted with the graph object. The mixer holds one reference
// to its renderer; the graph holds another while the filter is in it.
//
// Process-wide: the configuration and windowless-control interfaces of the renderer that was
// set up or attached last. Every SetupVMR and AttachVMR replaces them, so with two graphs in
// VMR9 mode the later one's renderer answers for both. They are guarded by a lock of their own;
// each operation takes its own reference under it and calls the renderer without it.
//
// Threads: the Java threads of the natives that set the graph up, bind it, move the video and
// fetch the image (fillBuffer holds the Java object's monitor); none of them lock the mixer's
// own fields, which only the graph's setup and teardown write.
#pragma once

#include <dshow.h>
#include <d3d9.h>
#include <vmr9.h>
#include <windows.h>

#include <cstddef>

class CVMRMixer {
 public:
  CVMRMixer() = default;
  ~CVMRMixer();
  CVMRMixer(const CVMRMixer&) = delete;
  CVMRMixer& operator=(const CVMRMixer&) = delete;

  // Creates the renderer, adds it to the graph as "Video Mixing Renderer 9" and makes it
  // windowless; inputs above 4 extend its streams. aspectMode has no effect here. The result of
  // the last step; the creation failure when there is no renderer.
  HRESULT SetupVMR(IGraphBuilder* graph, int inputs, int aspectMode);
  // Binds the renderer to window with the video at (0, 0, width, height), then moves the
  // source of the graph's old video renderer over to it. E_FAIL when the window or the position
  // cannot be set (the graph is then unchanged) or when there is no old renderer to replace.
  HRESULT AttachVMR(IGraphBuilder* graph, HWND window, int width, int height);
  // Places the video at (0, 0, width, height) of the clipping window; x and y are not used.
  HRESULT SetVMRWindowPosition(int x, int y, int width, int height);
  // Gives back the renderer and the process-wide interfaces that came from it. Always 0.
  HRESULT CloseVMR();
  // Disconnects the renderer's input "VMR Input<stream>" and removes the chain that fed it.
  // The input pin with a reference for the caller, or null when there is no such input.
  IPin* FreeVMRInput(IGraphBuilder* graph, int stream, int unused);
  // Writes the picture the renderer shows into destination: top row first, four bytes a pixel
  // (255 - alpha, blue, green, red), rows without gaps. When the picture needs more than
  // capacity bytes nothing is written and the answer is HRESULT_FROM_WIN32(
  // ERROR_INSUFFICIENT_BUFFER).
  HRESULT GetVMRCurrentImage(BYTE* destination, size_t capacity);
  // The size of the picture the renderer receives; false when it cannot say.
  bool NativeVideoSize(int* width, int* height);

  int areaWidth = 0;  // the video area given to AttachVMR; output rectangles are normalised by it
  int areaHeight = 0;
  int bitmapWidth = 0;  // the bitmap layer's size (set by the bitmap operations)
  int bitmapHeight = 0;
  HWND clipWindow = nullptr;  // the window given to AttachVMR
  int streamCount = 4;        // renderer inputs; stream number streamCount is the bitmap layer
  IBaseFilter* vmrFilter = nullptr;  // one reference, released by CloseVMR
};

// The process-wide interfaces of the renderer set up or attached last, each with a reference for
// the caller; null when there is none.
IVMRFilterConfig9* CurrentVMRFilterConfig();
IVMRWindowlessControl9* CurrentVMRWindowlessControl();
