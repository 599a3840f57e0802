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
// The mixing controls (alpha, z-order, output rectangle and colour controls per input) go to
// the renderer's IVMRMixerControl9, queried for each call. The bitmap layer is the mixer's own:
// its parameters, its DIB and the memory DC the DIB is selected into (owned by the mixer,
// replaced by each SetAlphaBitmap and freed by CloseVMR), and the IVMRMixerBitmap9 they go
// through, queried when first needed.
//
// Threads: the Java threads of the natives that set the graph up, bind it, move the video and
// fetch the image (fillBuffer holds the Java object's monitor), ControlRenderer under the
// VMRControls object's monitor, PlaceOverlayBitmap under the graph lock when Java animates the
// layer; none of them lock the mixer's own fields, which the graph's setup, teardown and the
// bitmap-layer natives write on Java's word that it calls them one at a time.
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

  // The colour controls' ranges of input 0: 16 floats, minimum, maximum, default and step of
  // contrast, brightness, hue and saturation in turn. The mixing control's query result.
  HRESULT GetProcAmpRanges(float* out);
  // op 1 alpha {stream, percent}, 2 z-order {stream, z}, 4 output rectangle {stream, x, y,
  // width, height} in pixels of the video area, 8 colour control {stream, selector, thousandths}
  // with the selector 0 contrast, 1 brightness, 2 hue, 4 saturation. Stream number streamCount
  // means the bitmap layer (ops 1 and 4). values holds at least five elements. The result of
  // the mixing control's query (the call itself is not reported); E_FAIL without a renderer,
  // for an unknown op above 16, and for op 4 without a video area.
  HRESULT ControlRenderer(int op, const int* values);
  // A new bitmap layer over the whole video area: dims[2] x dims[3] pixels of four bytes (blue,
  // green, red, unused), rows top-down; colourKey 0xRRGGBB is clear, -1 keys nothing.
  HRESULT SetAlphaBitmap(const BYTE* pixels, const int* dims, int colourKey, float alpha);
  // New pixels for the layer in place (bitmapWidth x bitmapHeight, pixelBytes of them), keyed
  // unless colourKey is -1; without pixels the layer's key becomes 0 and its parameters are
  // applied again.
  HRESULT UpdateAlphaBitmap(const BYTE* pixels, size_t pixelBytes, int colourKey, float alpha);
  // Moves and fades the layer: (x, y, width, height) in pixels of the video area.
  HRESULT PlaceOverlayBitmap(float x, float y, float width, float height, int colourKey, float alpha);

  int areaWidth = 0;  // the video area given to AttachVMR; output rectangles are normalised by it
  int areaHeight = 0;
  int bitmapWidth = 0;  // the bitmap layer's size (set by the bitmap operations)
  int bitmapHeight = 0;
  HWND clipWindow = nullptr;  // the window given to AttachVMR
  int streamCount = 4;        // renderer inputs; stream number streamCount is the bitmap layer
  IBaseFilter* vmrFilter = nullptr;  // one reference, released by CloseVMR

 private:
  // The renderer's IVMRMixerBitmap9, queried when first needed; null without one.
  IVMRMixerBitmap9* BitmapControl();
  void FreeAlphaBitmap();
  // Places the layer; the key stays as it is when key is null.
  HRESULT PlaceLayer(float x, float y, float width, float height, const COLORREF* key, float alpha);

  IVMRMixerBitmap9* bitmapControl = nullptr;  // one reference, released by CloseVMR
  VMR9AlphaBitmap alphaBitmapParams = {};
  BITMAPINFO alphaBitmapInfo = {};
  HBITMAP alphaBitmapHandle = nullptr;
  HGDIOBJ alphaBitmapPrevious = nullptr;  // what the layer's DC held before the DIB
};

// The process-wide interfaces of the renderer set up or attached last, each with a reference for
// the caller; null when there is none.
IVMRFilterConfig9* CurrentVMRFilterConfig();
IVMRWindowlessControl9* CurrentVMRWindowlessControl();
