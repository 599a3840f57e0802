// Video output of CDSFiltergraph by render flags: the grabber chain that takes the place of
// the video renderer, the renderer kept or made a child window, the destination rectangle,
// full screen, and the re-delivery of a paused frame.
#include <strmif.h>
#include <dvdmedia.h>

#include <cstdio>

#include "bridge/jni_helpers.h"
#include "bridge/jvm_state.h"
#include "graph/debug.h"
#include "graph/filtergraph.h"
#include "graph/graph_surgery.h"
#include "graph/pin_lookup.h"
#include "output/ddraw_overlay.h"
#include "output/jawt_bridge.h"
#include "output/mouse_hook.h"
#include "output/sample_grabber_callback.h"
#include "output/vmr_mixer.h"

namespace {

// Printed whatever the debug level: failures of the grabber chain.
void Report(const char* text) { AlwaysPrint(text); }

// Reads the picture aspect of a connection whose format is VIDEOINFOHEADER2.
bool PictureAspect(IPin* pin, int* x, int* y) {
  // ConnectionMediaType hands over a copy whose format block and pUnk the caller must free. On a
  // false result x and y keep their old values.
  AM_MEDIA_TYPE mt = {};
  if (pin == nullptr || FAILED(pin->ConnectionMediaType(&mt))) return false;
  bool found = false;
  if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo2) && mt.pbFormat != nullptr &&
      mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
    *x = static_cast<int>(vih->dwPictAspectRatioX);
    *y = static_cast<int>(vih->dwPictAspectRatioY);
    found = true;
  }
  if (mt.pbFormat != nullptr) CoTaskMemFree(mt.pbFormat);
  if (mt.pUnk != nullptr) mt.pUnk->Release();
  return found;
}

}  // namespace

int CDSFiltergraph::setRenderFlags(int flags) {
  gdiPaint = (flags & 0x1) != 0;
  bufferBit1 = (flags & 0x2) != 0;
  bufferBit2 = (flags & 0x4) != 0;
  swapRedBlue = (flags & 0x8) != 0;
  keepVideoRenderer = (flags & 0x10) != 0;
  vmr9Mode = (flags & 0x20) != 0;
  childWindowMode = (flags & 0x40) != 0;
  audioDelivery = (flags & 0x100) != 0;
  noAutoRun = (flags & 0x200) != 0;
  mouseEvents = (flags & 0x400) != 0;
  paintMode = (flags & 0x7F) == 0;
  if (paintMode) {
    ddrawUsable = false;
    delete ddrawOverlay;  // flags given twice make a new object, never a second one alive
    ddrawOverlay = new CDirectDrawOverlay();
  }
  if (vmr9Mode) {
    const int inputs = GetJavaPreference("VMR_Inputs", 4);
    const int aspectMode = GetJavaPreference("VMR_AspectRatioMode", 1);
    char text[16];
    snprintf(text, sizeof text, "%i ", aspectMode);
    AlwaysPrint(text);
    delete vmrMixer;  // flags given twice: one mixer, its renderer given back
    vmrMixer = new CVMRMixer();
    vmrMixer->SetupVMR(graphBuilder, inputs, aspectMode);
  }
  renderFlags = flags;
  return 0;
}

// Chooses the output path after the graph has its renderer. Without bits 0x10, 0x20 and 0x40 the
// renderer is replaced by the grabber chain: detachVideoRenderer yields the upstream pin,
// buildVideoGrabber the input pin to join it to, and connectGrabberOutput ends the chain and
// installs the callback. Otherwise the renderer stays, and its window is prepared if needed.
HRESULT CDSFiltergraph::setupVideoOutput() {
  if (audioOnly) return S_OK;
  if (!keepVideoRenderer && !vmr9Mode && !childWindowMode) {
    DebugLine("Intercepting");
    CComPtr<IPin> upstream;
    HRESULT hr = detachVideoRenderer(&upstream);
    if (FAILED(hr)) return hr;
    hr = buildVideoGrabber();
    if (FAILED(hr)) {
      DebugLine("can't setup grabber\n");
      return hr;
    }
    // Connect may insert further filters between the two pins to reach the type the grabber
    // accepts.
    hr = graphBuilder->Connect(upstream, grabberInPin);
    if (FAILED(hr)) {
      // The decoder may offer nothing the grabber takes: drop it and let the graph find a
      // path from the pin that fed it.
      PIN_INFO info = {};
      CComPtr<IPin> decoderInput;
      CComPtr<IPin> feeding;
      if (SUCCEEDED(upstream->QueryPinInfo(&info)) && info.pFilter != nullptr) {
        // The feeding pin must be fetched before RemoveFilter, which breaks the connection it is
        // found through.
        if (SUCCEEDED(GetConnectedPin(info.pFilter, PINDIR_INPUT, &decoderInput)) &&
            SUCCEEDED(decoderInput->ConnectedTo(&feeding))) {
          graphBuilder->RemoveFilter(info.pFilter);
          hr = graphBuilder->Connect(feeding, grabberInPin);
        }
        // QueryPinInfo added a reference to the filter, which is returned here whether or not the
        // detour worked.
        info.pFilter->Release();
      }
      if (FAILED(hr)) {
        DebugLine("can't connect source to zel sink\n");
        return resultVideoOutputFailed;
      }
    }
    hr = connectGrabberOutput();
    // Opens the gate in onFrame once the chain and its callback have been set up.
    graphReady = true;
    return hr;
  }
  if (videoWindow == nullptr) {
    graphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&videoWindow));
  }
  if (videoWindow != nullptr) {
    if (!vmr9Mode && !childWindowMode) {
      graphReady = true;
      return S_OK;
    }
    // Keeps the renderer from showing its window by itself when the graph runs.
    videoWindow->put_AutoShow(OAFALSE);
    if (childWindowMode) {
      CComPtr<IBaseFilter> renderer;
      CComPtr<IPin> input;
      if (SUCCEEDED(graphBuilder->FindFilterByName(L"Video Renderer", &renderer)) && renderer != nullptr &&
          SUCCEEDED(GetConnectedPin(renderer, PINDIR_INPUT, &input))) {
        // setDestRect uses this aspect to fit the child window; without one it takes the rectangle
        // as given.
        PictureAspect(input, &aspectX, &aspectY);
      }
    }
  }
  graphReady = true;
  return S_OK;
}

// Removes the video renderer and returns the pin that fed it, with a reference the caller owns.
// The picture aspect is read on the way, while the connection still exists.
HRESULT CDSFiltergraph::detachVideoRenderer(IPin** upstream) {
  *upstream = nullptr;
  CComPtr<IBaseFilter> renderer;
  for (const WCHAR* name : {L"Video Renderer", L"Video_Renderer", L"Video Renderer 0001", L"Video Renderer 0002",
                            L"Video Renderer 0003", L"Enhanced Video Renderer"}) {
    if (SUCCEEDED(graphBuilder->FindFilterByName(name, &renderer)) && renderer != nullptr) break;
    // The pointer must be empty before its address is passed to the next search.
    renderer.Release();
  }
  if (renderer == nullptr) return E_FAIL;
  CComPtr<IPin> input;
  HRESULT hr = GetConnectedPin(renderer, PINDIR_INPUT, &input);
  if (FAILED(hr)) return hr;
  int x = 0;
  int y = 0;
  if (PictureAspect(input, &x, &y)) {
    // A square or missing aspect is no aspect at all.
    if (x <= 0 || y <= 0 || x == y) x = y = 0;
    // Zeros make setDestRect skip its aspect correction.
    aspectX = x;
    aspectY = y;
  }
  // Asked before the removal, because a removed filter has lost its connections and the upstream
  // pin could no longer be found.
  hr = input->ConnectedTo(upstream);
  graphBuilder->RemoveFilter(renderer);
  return hr;
}

HRESULT CDSFiltergraph::buildVideoGrabber() {
  grabberFilter.Release();
  grabberInPin.Release();
  // A grabber built again (after an export) lets go of the callback the old one may still
  // call, before the callback is replaced.
  if (videoGrabber != nullptr) videoGrabber->SetCallback(nullptr, 0);
  videoGrabber.Release();
  HRESULT hr = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&grabberFilter));
  if (FAILED(hr)) {
    Report("\n could not build grabber");
    return hr;
  }
  grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&videoGrabber));
  if (videoGrabber == nullptr) {
    Report("\n could not build grabber");
    return E_NOINTERFACE;
  }
  AM_MEDIA_TYPE mt = {};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MEDIASUBTYPE_RGB24;
  mt.formattype = FORMAT_VideoInfo;
  videoGrabber->SetMediaType(&mt);
  if (FAILED(graphBuilder->AddFilter(grabberFilter, L"Grabber"))) Report("can't add grabber");
  hr = GetUnconnectedPin(grabberFilter, PINDIR_INPUT, &grabberInPin);
  if (FAILED(hr)) Report("Couldn't find grabber input pin.");
  return hr;
}

HRESULT CDSFiltergraph::connectGrabberOutput() {
  if (keepVideoRenderer) {
    keptRenderer.Release();
    if (SUCCEEDED(graphBuilder->FindFilterByName(L"Video Renderer", &keptRenderer)) && keptRenderer != nullptr) {
      return S_OK;
    }
    keptRenderer.Release();
    CComPtr<IPin> input;
    CComPtr<IPin> feeding;
    if (grabberFilter != nullptr && SUCCEEDED(GetConnectedPin(grabberFilter, PINDIR_INPUT, &input)) &&
        SUCCEEDED(input->ConnectedTo(&feeding))) {
      graphBuilder->Disconnect(feeding);
      graphBuilder->Disconnect(input);
      graphBuilder->RemoveFilter(grabberFilter);
      videoGrabber.Release();
      grabberFilter.Release();
      grabberInPin.Release();
      graphBuilder->Render(feeding);
      graphBuilder->FindFilterByName(L"Video Renderer", &keptRenderer);
    }
    return S_OK;
  }
  nullRenderer.Release();
  nullRendererPin.Release();
  grabberOutPin.Release();
  if (FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&nullRenderer)))) {
    Report("Couldn't create null renderer.");
  }
  if (nullRenderer != nullptr && FAILED(graphBuilder->AddFilter(nullRenderer, L"Null Renderer"))) {
    Report("Couldn't add null renderer to graph.");
  }
  if (nullRenderer == nullptr || FAILED(GetUnconnectedPin(nullRenderer, PINDIR_INPUT, &nullRendererPin))) {
    Report("Couldn't find null renderer input pin.");
  }
  if (grabberFilter == nullptr || FAILED(GetUnconnectedPin(grabberFilter, PINDIR_OUTPUT, &grabberOutPin))) {
    Report("Couldn't find grabber output pin.");
  }
  if (grabberOutPin == nullptr || nullRendererPin == nullptr ||
      FAILED(graphBuilder->ConnectDirect(grabberOutPin, nullRendererPin, nullptr))) {
    Report("Couldn't connect grabber to renderer.");
    // Left in the graph unconnected, it would take whatever stream is rendered next.
    if (nullRenderer != nullptr) graphBuilder->RemoveFilter(nullRenderer);
  }
  HRESULT hr = E_POINTER;
  if (videoGrabber != nullptr) {
    // A grabber that stayed in the graph (a sink kept the renderers) still holds the callback
    // it was given; it lets go of it before the callback is deleted.
    videoGrabber->SetCallback(nullptr, 0);
    if (videoCallback != nullptr) ClearCurrentVideoCallback(videoCallback);
    delete videoCallback;
    videoCallback = new SampleGrabberCallback(this);
    SetCurrentVideoCallback(videoCallback);
    hr = videoGrabber->SetCallback(videoCallback, 1);
  }
  grabberOutPin.Release();
  nullRendererPin.Release();
  nullRenderer.Release();
  grabberFilter.Release();
  if (FAILED(hr)) Report("Failed to turn on buffering/callback on grabber.");
  return hr;
}

// Takes the chain down in order: the gate is closed, the callback unhooked, the interfaces
// released, and the bitmaps that onFrame writes to are deleted last.
void CDSFiltergraph::removeGrabber() {
  graphReady = false;
  if (nullRenderer != nullptr) {
    nullRendererPin.Release();
    nullRenderer.Release();
  }
  if (videoGrabber != nullptr) {
    videoGrabber->SetCallback(nullptr, 0);
    grabberInPin.Release();
    grabberOutPin.Release();
    grabberFilter.Release();
    videoGrabber.Release();
  }
  deleteFrameBitmaps();
}

void CDSFiltergraph::setDestRect(int x, int y, int width, int height) {
  if (paintMode) {
    ddrawUsable = false;
  } else if (vmr9Mode) {
    if (vmrMixer != nullptr) vmrMixer->SetVMRWindowPosition(x, y, width, height);
    play(1.0f);
  } else if (childWindowMode) {
    int height2 = height;
    int yOffset = 0;
    if (aspectX != 0 && aspectY != 0 && height != 0 &&
        static_cast<double>(width) / height != static_cast<double>(aspectX) / aspectY) {
      height2 = static_cast<int>(static_cast<double>(width) / aspectX * aspectY);
      yOffset = (height - height2) / 2;
    }
    if (videoWindow == nullptr && graphBuilder != nullptr) {
      graphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&videoWindow));
    }
    if (videoWindow != nullptr) {
      videoWindow->put_Left(x);
      videoWindow->put_Top(y + yOffset);
      videoWindow->put_Width(width);
      videoWindow->put_Height(height2);
    }
  } else if (bufferBit1 || bufferBit2 || swapRedBlue) {
    if (frameBitmap != nullptr) {
      DeleteObject(frameBitmap);
      frameBitmap = nullptr;
    }
  }
  destX = x;
  destY = y;
  destWidth = width;
  destHeight = height;
  destRectSet = true;
}

int CDSFiltergraph::setupVMR(void* surface, const char* title, int fallbackWidth, int fallbackHeight) {
  if (audioOnly) return 0;
  // The surface counts as held by the graph from here on; it is locked only for the moment
  // its window is read.
  // A second binding gives back the surface of the first; the graph holds one at a time.
  if (jawtSurface != nullptr && jawtSurface != surface && !keepJawtSurface) {
    FreeJawtSurface(static_cast<JAWT_DrawingSurface*>(jawtSurface));
  }
  jawtSurface = surface;
  javaWindow = WindowOfSurface(static_cast<JAWT_DrawingSurface*>(surface));
  if (mediaControl != nullptr) mediaControl->Stop();
  if (videoWindow == nullptr && graphBuilder != nullptr) {
    graphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&videoWindow));
  }
  // A windowless VMR9 has no video window to measure: Java's fallbacks then give the size.
  LONG width = fallbackWidth;
  LONG height = fallbackHeight;
  if (videoWindow != nullptr) {
    LONG reported = 0;
    if (SUCCEEDED(videoWindow->get_Width(&reported))) width = reported;
    if (SUCCEEDED(videoWindow->get_Height(&reported))) height = reported;
  }
  if (width > 3000) width = fallbackWidth;
  if (height > 2000) height = fallbackHeight;
  if (mouseEvents) InstallMouseHook(GetLibraryModule());
  if (vmr9Mode && vmrMixer != nullptr) vmrMixer->AttachVMR(graphBuilder, javaWindow, width, height);
  if (childWindowMode && !vmr9Mode) {
    javaWindow = FindWindowA(nullptr, title);
    if (javaWindow == nullptr) DebugLine("cant get window ref for overlay");
    if (videoWindow != nullptr) {
      videoWindow->put_Owner(reinterpret_cast<OAHWND>(javaWindow));
      videoWindow->put_WindowStyle(WS_CHILD);
      videoWindow->put_WindowState(SW_SHOWNORMAL);
      videoWindow->SetWindowPosition(0, 0, width - 8, height - 27);
    }
  }
  if (!noAutoRun && mediaControl != nullptr) mediaControl->Run();
  return 0;
}

HRESULT CDSFiltergraph::insertVMR() {
  if (vmrMixer == nullptr) return E_POINTER;  // no VMR9 outside VMR9 mode
  vmrMixer->SetupVMR(graphBuilder, -1, -1);
  if (videoWindow == nullptr && graphBuilder != nullptr) {
    graphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&videoWindow));
  }
  // A reported window size carries the frame of a top-level window; without one (the VMR9 is
  // windowless) the video area stays what it was bound to last, else the destination rectangle.
  int width = vmrMixer->areaWidth > 0 ? vmrMixer->areaWidth : (destRectSet ? destWidth : 0);
  int height = vmrMixer->areaHeight > 0 ? vmrMixer->areaHeight : (destRectSet ? destHeight : 0);
  LONG reportedWidth = 0;
  LONG reportedHeight = 0;
  if (videoWindow != nullptr && SUCCEEDED(videoWindow->get_Width(&reportedWidth)) &&
      SUCCEEDED(videoWindow->get_Height(&reportedHeight))) {
    width = reportedWidth - 8;
    height = reportedHeight - 27;
  }
  if (vmr9Mode) vmrMixer->AttachVMR(graphBuilder, javaWindow, width, height);
  return S_OK;
}

HRESULT CDSFiltergraph::removeVMR() {
  if (graphBuilder == nullptr) return E_POINTER;
  CComPtr<IBaseFilter> renderer;
  HRESULT hr = graphBuilder->FindFilterByName(L"Video Mixing Renderer 9", &renderer);
  if (FAILED(hr) || renderer == nullptr) return FAILED(hr) ? hr : E_FAIL;
  return DisconnectPins(renderer, PINDIR_INPUT);
}

void CDSFiltergraph::goFullScreen() {
  if (audioOnly || gdiPaint) return;
  graphReady = false;
  if (mediaControl != nullptr) mediaControl->Pause();
  playState = kPaused;
  if (paintMode || vmr9Mode) {
    ddrawUsable = false;
    // The next paint attaches the component again and builds DirectDraw anew.
    if (paintMode && ddrawOverlay != nullptr) ddrawOverlay->release();
    graphReady = true;
    return;
  }
  if (childWindowMode && videoWindow != nullptr) {
    videoWindow->put_Owner(0);
    videoWindow->put_FullScreenMode(OATRUE);
  }
  graphReady = true;
}

void CDSFiltergraph::leaveFullScreen() {
  if (audioOnly || gdiPaint) return;
  if (mediaControl != nullptr) mediaControl->Pause();
  playState = kPaused;
  graphReady = false;
  if (paintMode || vmr9Mode) {
    ddrawUsable = false;
    // The next paint attaches the component again and builds DirectDraw anew.
    if (paintMode && ddrawOverlay != nullptr) ddrawOverlay->release();
    graphReady = true;
    return;
  }
  if (childWindowMode && videoWindow != nullptr) {
    videoWindow->put_FullScreenMode(OAFALSE);
    videoWindow->put_Owner(reinterpret_cast<OAHWND>(javaWindow));
    videoWindow->put_WindowStyle(WS_CHILD);
    videoWindow->put_WindowState(SW_SHOW);
    videoWindow->SetWindowPosition(0, 0, videoWidth, videoHeight);
  }
  graphReady = true;
}

void CDSFiltergraph::update() {
  if (mediaSeeking == nullptr || mediaControl == nullptr) return;
  LONGLONG current = 0;
  LONGLONG stop = 0;
  mediaSeeking->GetPositions(&current, &stop);
  // Positions count units of 100 ns by default, so this goes back 10 ms. The seek makes a paused
  // graph deliver a picture again.
  LONGLONG target = current - 100000;
  mediaSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  mediaControl->Pause();
  // Lets copyFrame hand out the bitmap even if the seek has not brought a frame yet.
  newFrame = true;
}
