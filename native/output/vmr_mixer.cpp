#include "output/vmr_mixer.h"

#include <atlbase.h>
#include <strsafe.h>

#include <cstdlib>
#include <cwchar>
#include <mutex>

#include "graph/debug.h"
#include "graph/graph_dump.h"
#include "graph/graph_surgery.h"
#include "graph/pin_lookup.h"
#include "output/dib.h"

namespace {

// The renderer set up or attached last answers for the whole process. Raw pointers on
// purpose: they are never released at exit, when the COM runtime may already be gone.
std::mutex currentLock;  // guards the two pointers, never held across a call into the renderer
IVMRFilterConfig9* filterConfig = nullptr;
IVMRWindowlessControl9* windowlessControl = nullptr;

template <typename T>
void Replace(T*& slot, T* value) {
  if (value != nullptr) value->AddRef();
  T* old = nullptr;
  {
    std::lock_guard<std::mutex> hold(currentLock);
    old = slot;
    slot = value;
  }
  if (old != nullptr) old->Release();
}

template <typename T>
T* Take(T* const& slot) {
  std::lock_guard<std::mutex> hold(currentLock);
  if (slot != nullptr) slot->AddRef();
  return slot;
}

// True when both interfaces belong to the same object (COM identity).
bool SameObject(IUnknown* a, IUnknown* b) {
  if (a == nullptr || b == nullptr) return false;
  ATL::CComPtr<IUnknown> ua;
  ATL::CComPtr<IUnknown> ub;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  return ua != nullptr && ua == ub;
}

// Drops the process-wide slot when its interface came from `owner`: another graph's renderer
// stays in service when this one closes.
template <typename T>
void DropIfOwnedBy(T*& slot, IUnknown* owner) {
  T* dropped = nullptr;
  {
    std::lock_guard<std::mutex> hold(currentLock);
    if (slot != nullptr && SameObject(slot, owner)) {
      dropped = slot;
      slot = nullptr;
    }
  }
  if (dropped != nullptr) dropped->Release();
}

// The names under which a graph's old video renderer is found, in the order they are tried.
// The enhanced renderer is not among them: it is never replaced here.
const WCHAR* const kOldRendererNames[] = {L"Video Renderer", L"Video_Renderer", L"Video Renderer 0001",
                                          L"Video Renderer 0002", L"Video Renderer 0003"};

}  // namespace

IVMRFilterConfig9* CurrentVMRFilterConfig() { return Take(filterConfig); }
IVMRWindowlessControl9* CurrentVMRWindowlessControl() { return Take(windowlessControl); }

CVMRMixer::~CVMRMixer() {
  // The graph object is deleted without a teardown at times; the renderer goes with it.
  if (vmrFilter != nullptr) CloseVMR();
  FreeAlphaBitmap();
}

HRESULT CVMRMixer::SetupVMR(IGraphBuilder* graph, int inputs, int /*aspectMode*/) {
  DebugLine("setting up VMR");
  if (graph == nullptr) return E_POINTER;
  // A graph rebuilt after an export gets a new renderer; the earlier one stays in the graph,
  // which holds it.
  if (vmrFilter != nullptr) {
    vmrFilter->Release();
    vmrFilter = nullptr;
  }
  HRESULT hr = CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IBaseFilter, reinterpret_cast<void**>(&vmrFilter));
  if (FAILED(hr) || vmrFilter == nullptr) {
    vmrFilter = nullptr;
    return FAILED(hr) ? hr : E_FAIL;
  }
  graph->AddFilter(vmrFilter, L"Video Mixing Renderer 9");
  ATL::CComPtr<IVMRFilterConfig9> config;
  vmrFilter->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config));
  Replace(filterConfig, config.p);
  if (config == nullptr) return E_NOINTERFACE;
  hr = config->SetRenderingMode(VMR9Mode_Windowless);
  if (FAILED(hr)) DebugLine("can't set windowless mode");
  // Four inputs are what the renderer starts with; only more are asked for.
  if (inputs > 4) {
    hr = config->SetNumberOfStreams(static_cast<DWORD>(inputs));
    if (SUCCEEDED(hr)) {
      streamCount = inputs;
    } else {
      DebugLine("can't extend inputs");
    }
  }
  return hr;
}

HRESULT CVMRMixer::AttachVMR(IGraphBuilder* graph, HWND window, int width, int height) {
  areaWidth = width;
  areaHeight = height;
  if (graph == nullptr || vmrFilter == nullptr) {
    DebugLine("VMR: can't set clipping window");
    return E_FAIL;
  }
  ATL::CComPtr<IVMRWindowlessControl9> control;
  vmrFilter->QueryInterface(IID_IVMRWindowlessControl9, reinterpret_cast<void**>(&control));
  Replace(windowlessControl, control.p);
  if (control == nullptr || FAILED(control->SetVideoClippingWindow(window))) {
    DebugLine("VMR: can't set clipping window");
    return E_FAIL;
  }
  const RECT destination = {0, 0, width, height};
  if (FAILED(control->SetVideoPosition(nullptr, &destination))) {
    DebugLine("VMR: can't set window position");
    return E_FAIL;
  }
  clipWindow = window;

  ATL::CComPtr<IBaseFilter> oldRenderer;
  for (const WCHAR* name : kOldRendererNames) {
    if (SUCCEEDED(graph->FindFilterByName(name, &oldRenderer)) && oldRenderer != nullptr) break;
    oldRenderer.Release();
  }
  if (oldRenderer == nullptr) {
    // Nothing to replace: the renderer may be connected already (the graph was rendered with
    // it in place). Show what it has.
    HDC dc = CreateCompatibleDC(nullptr);
    control->RepaintVideo(window, dc);
    if (dc != nullptr) DeleteDC(dc);
    control->DisplayModeChanged();
    return E_FAIL;
  }
  ATL::CComPtr<IPin> oldInput;
  HRESULT hr = GetConnectedPin(oldRenderer, PINDIR_INPUT, &oldInput);
  if (FAILED(hr)) return hr;
  ATL::CComPtr<IPin> feeding;
  hr = oldInput->ConnectedTo(&feeding);
  if (FAILED(hr) || feeding == nullptr) {
    AlwaysPrint("no src pin");
    return FAILED(hr) ? hr : E_FAIL;
  }
  graph->RemoveFilter(oldRenderer);

  ATL::CComPtr<IPin> vmrInput;
  if (SUCCEEDED(GetUnconnectedPin(vmrFilter, PINDIR_INPUT, &vmrInput))) {
    if (FAILED(graph->Connect(feeding, vmrInput))) {
      DebugLine("VMR: can't connect source");
      hr = graph->Render(feeding);
      DumpGraphIfDebug(graph);
      if (FAILED(hr)) return E_FAIL;
    }
  } else if (FAILED(graph->Render(feeding))) {
    DebugLine("VMR: can't render");
    DumpGraphIfDebug(graph);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CVMRMixer::SetVMRWindowPosition(int /*x*/, int /*y*/, int width, int height) {
  ATL::CComPtr<IVMRWindowlessControl9> control;
  control.Attach(CurrentVMRWindowlessControl());
  if (control == nullptr) return E_FAIL;
  const RECT destination = {0, 0, width, height};
  if (FAILED(control->SetVideoPosition(nullptr, &destination))) {
    DebugLine("VMR: can't set window position");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CVMRMixer::CloseVMR() {
  DebugLine("closing VMR");
  FreeAlphaBitmap();
  if (bitmapControl != nullptr) {
    bitmapControl->Release();
    bitmapControl = nullptr;
  }
  if (vmrFilter != nullptr) {
    DropIfOwnedBy(filterConfig, vmrFilter);
    DropIfOwnedBy(windowlessControl, vmrFilter);
    vmrFilter->Release();
    vmrFilter = nullptr;
  }
  return S_OK;
}

IPin* CVMRMixer::FreeVMRInput(IGraphBuilder* graph, int stream, int /*unused*/) {
  if (vmrFilter == nullptr || graph == nullptr) return nullptr;
  WCHAR name[32];
  StringCchPrintfW(name, 32, L"%ls%i", L"VMR Input", stream);
  IPin* input = nullptr;
  if (FAILED(vmrFilter->FindPin(name, &input)) || input == nullptr) return nullptr;
  ATL::CComPtr<IPin> peer;
  if (SUCCEEDED(input->ConnectedTo(&peer)) && peer != nullptr) {
    graph->Disconnect(input);
    graph->Disconnect(peer);
    RemoveChainFromPin(graph, peer);
  }
  return input;
}

HRESULT CVMRMixer::GetVMRCurrentImage(BYTE* destination, size_t capacity) {
  ATL::CComPtr<IVMRWindowlessControl9> control;
  control.Attach(CurrentVMRWindowlessControl());
  if (control == nullptr) return E_FAIL;
  BYTE* dib = nullptr;
  const HRESULT hr = control->GetCurrentImage(&dib);
  if (FAILED(hr)) return hr;
  if (dib == nullptr) return E_FAIL;
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
  // Only the renderer's own 32-bit pictures are read; anything else is not a picture of it.
  if (header->biBitCount != 32 || header->biWidth <= 0 || header->biHeight == 0 || destination == nullptr) {
    CoTaskMemFree(dib);
    return E_FAIL;
  }
  const size_t width = static_cast<size_t>(header->biWidth);
  const size_t rows = static_cast<size_t>(std::abs(header->biHeight));
  const size_t rowBytes = width * 4;
  if (rows * rowBytes > capacity) {
    CoTaskMemFree(dib);
    return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  }
  // The rows follow the header; a positive height means the bottom row comes first.
  const BYTE* pixels = dib + header->biSize;
  const bool bottomUp = header->biHeight > 0;
  BYTE* out = destination;
  for (size_t i = 0; i < rows; ++i) {
    const BYTE* src = pixels + (bottomUp ? rows - 1 - i : i) * rowBytes;
    for (size_t x = 0; x < width; ++x, src += 4, out += 4) {
      // Alpha goes in front, inverted, as the Java side reads it.
      out[0] = static_cast<BYTE>(255 - src[3]);
      out[1] = src[0];
      out[2] = src[1];
      out[3] = src[2];
    }
  }
  CoTaskMemFree(dib);
  return hr;
}

bool CVMRMixer::NativeVideoSize(int* width, int* height) {
  if (vmrFilter == nullptr || width == nullptr || height == nullptr) return false;
  ATL::CComPtr<IVMRWindowlessControl9> control;
  vmrFilter->QueryInterface(IID_IVMRWindowlessControl9, reinterpret_cast<void**>(&control));
  LONG w = 0;
  LONG h = 0;
  LONG arWidth = 0;
  LONG arHeight = 0;
  if (control == nullptr || FAILED(control->GetNativeVideoSize(&w, &h, &arWidth, &arHeight)) || w <= 0 || h <= 0) {
    return false;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// ---- mixing controls and the bitmap layer ----

namespace {

// The colour controls in the order Java reads their ranges.
const VMR9ProcAmpControlFlags kRangeOrder[] = {ProcAmpControl9_Contrast, ProcAmpControl9_Brightness,
                                               ProcAmpControl9_Hue, ProcAmpControl9_Saturation};

// The field and flag of an op-8 selector: 0 contrast, 1 brightness, 2 hue, 4 saturation.
bool ProcAmpField(int selector, VMR9ProcAmpControl* control, float value) {
  switch (selector) {
    case 0:
      control->dwFlags = ProcAmpControl9_Contrast;
      control->Contrast = value;
      return true;
    case 1:
      control->dwFlags = ProcAmpControl9_Brightness;
      control->Brightness = value;
      return true;
    case 2:
      control->dwFlags = ProcAmpControl9_Hue;
      control->Hue = value;
      return true;
    case 4:
      control->dwFlags = ProcAmpControl9_Saturation;
      control->Saturation = value;
      return true;
    default:
      return false;
  }
}

// A memory DC like the window's, for the layer's bitmap.
HDC WindowCompatibleDC(HWND window) {
  HDC windowDC = GetDC(window);
  HDC dc = CreateCompatibleDC(windowDC);
  if (windowDC != nullptr) ReleaseDC(window, windowDC);
  return dc;
}

// A DIB of width x height with the pixels, selected into a new DC like the window's. False
// (nothing left behind) when any part cannot be made.
bool MakeLayerBitmap(HWND window, const BITMAPINFO& info, const BYTE* pixels, int width, int height, HBITMAP* dib,
                     HDC* dc, HGDIOBJ* previous) {
  HDC maker = CreateCompatibleDC(nullptr);
  *dib = CreateTopDownDib(maker, 0, 32, width, height);
  if (maker != nullptr) DeleteDC(maker);
  if (*dib == nullptr) return false;
  SetDIBits(nullptr, *dib, 0, static_cast<UINT>(height), pixels, &info, DIB_RGB_COLORS);
  *dc = WindowCompatibleDC(window);
  if (*dc == nullptr) {
    DeleteObject(*dib);
    *dib = nullptr;
    return false;
  }
  *previous = SelectObject(*dc, *dib);
  return true;
}

}  // namespace

IVMRMixerBitmap9* CVMRMixer::BitmapControl() {
  if (bitmapControl == nullptr && vmrFilter != nullptr) {
    vmrFilter->QueryInterface(IID_IVMRMixerBitmap9, reinterpret_cast<void**>(&bitmapControl));
  }
  if (bitmapControl == nullptr) DebugLine("VMR: bitmap control not available");
  return bitmapControl;
}

void CVMRMixer::FreeAlphaBitmap() {
  if (alphaBitmapParams.hdc != nullptr) {
    SelectObject(alphaBitmapParams.hdc, alphaBitmapPrevious);
    DeleteDC(alphaBitmapParams.hdc);
    alphaBitmapParams.hdc = nullptr;
  }
  alphaBitmapPrevious = nullptr;
  if (alphaBitmapHandle != nullptr) DeleteObject(alphaBitmapHandle);
  alphaBitmapHandle = nullptr;
}

HRESULT CVMRMixer::GetProcAmpRanges(float* out) {
  if (vmrFilter == nullptr || out == nullptr) return E_FAIL;
  ATL::CComPtr<IVMRMixerControl9> mixer;
  const HRESULT hr = vmrFilter->QueryInterface(IID_IVMRMixerControl9, reinterpret_cast<void**>(&mixer));
  if (FAILED(hr) || mixer == nullptr) {
    DebugLine("VMR: mixing control not available");
    return FAILED(hr) ? hr : E_FAIL;
  }
  for (int i = 0; i < 4; ++i) {
    VMR9ProcAmpControlRange range = {};
    range.dwSize = sizeof range;
    range.dwProperty = kRangeOrder[i];
    mixer->GetProcAmpControlRange(0, &range);
    out[4 * i] = range.MinValue;
    out[4 * i + 1] = range.MaxValue;
    out[4 * i + 2] = range.DefaultValue;
    out[4 * i + 3] = range.StepSize;
  }
  return hr;
}

HRESULT CVMRMixer::ControlRenderer(int op, const int* values) {
  if (vmrFilter == nullptr || values == nullptr) return E_FAIL;
  ATL::CComPtr<IVMRMixerControl9> mixer;
  const HRESULT hr = vmrFilter->QueryInterface(IID_IVMRMixerControl9, reinterpret_cast<void**>(&mixer));
  if (FAILED(hr) || mixer == nullptr) {
    DebugLine("VMR: mixing control not available");
    if (op <= 16) return E_FAIL;
  }
  const int stream = values[0];
  switch (op) {
    case 1: {
      const float alpha = static_cast<float>(values[1] / 100.0);
      if (stream >= 0 && stream < streamCount) {
        mixer->SetAlpha(static_cast<DWORD>(stream), alpha);
      } else if (stream == streamCount) {
        // The layer keeps its place and key; only its alpha changes.
        IVMRMixerBitmap9* bitmap = BitmapControl();
        if (bitmap == nullptr) return E_FAIL;
        alphaBitmapParams.fAlpha = alpha;
        bitmap->UpdateAlphaBitmapParameters(&alphaBitmapParams);
      }
      break;
    }
    case 2:
      mixer->SetZOrder(static_cast<DWORD>(stream), static_cast<DWORD>(values[1]));
      break;
    case 4: {
      if (areaWidth <= 0 || areaHeight <= 0) return E_FAIL;  // nothing to measure the place by
      if (stream >= 0 && stream < streamCount) {
        VMR9NormalizedRect rect;
        rect.left = static_cast<float>(values[1]) / static_cast<float>(areaWidth);
        rect.top = static_cast<float>(values[2]) / static_cast<float>(areaHeight);
        rect.right = rect.left + static_cast<float>(values[3]) / static_cast<float>(areaWidth);
        rect.bottom = rect.top + static_cast<float>(values[4]) / static_cast<float>(areaHeight);
        mixer->SetOutputRect(static_cast<DWORD>(stream), &rect);
      } else if (stream == streamCount) {
        const HRESULT placed = PlaceLayer(static_cast<float>(values[1]), static_cast<float>(values[2]),
                                          static_cast<float>(values[3]), static_cast<float>(values[4]), nullptr,
                                          alphaBitmapParams.fAlpha);
        if (FAILED(placed)) return placed;
      }
      break;
    }
    case 8: {
      VMR9ProcAmpControl control = {};
      control.dwSize = sizeof control;
      if (ProcAmpField(values[1], &control, static_cast<float>(values[2] / 1000.0))) {
        mixer->SetProcAmpControl(static_cast<DWORD>(stream), &control);
      }
      break;
    }
    case 32:
      return E_FAIL;
    default:
      break;
  }
  return hr;
}

HRESULT CVMRMixer::SetAlphaBitmap(const BYTE* pixels, const int* dims, int colourKey, float alpha) {
  if (vmrFilter == nullptr || pixels == nullptr || dims == nullptr || dims[2] <= 0 || dims[3] <= 0) return E_FAIL;
  const int width = dims[2];
  const int height = dims[3];
  alphaBitmapInfo = {};
  alphaBitmapInfo.bmiHeader = TopDownDibHeader(width, height, 32);
  HBITMAP dib = nullptr;
  HDC dc = nullptr;
  HGDIOBJ previous = nullptr;
  if (!MakeLayerBitmap(clipWindow, alphaBitmapInfo, pixels, width, height, &dib, &dc, &previous)) return E_FAIL;
  // The layer before this one goes: its DIB and DC are the mixer's own.
  FreeAlphaBitmap();
  alphaBitmapHandle = dib;
  alphaBitmapPrevious = previous;
  bitmapWidth = width;
  bitmapHeight = height;
  alphaBitmapParams = {};
  alphaBitmapParams.dwFlags = VMR9AlphaBitmap_hDC | (colourKey != -1 ? VMR9AlphaBitmap_SrcColorKey : 0);
  alphaBitmapParams.hdc = dc;
  alphaBitmapParams.clrSrcKey = JavaColourToColorref(colourKey);
  alphaBitmapParams.rSrc = {0, 0, width, height};
  alphaBitmapParams.rDest = {0.0f, 0.0f, 1.0f, 1.0f};
  alphaBitmapParams.fAlpha = alpha;
  IVMRMixerBitmap9* bitmap = BitmapControl();
  if (bitmap == nullptr) return E_FAIL;
  const HRESULT hr = bitmap->SetAlphaBitmap(&alphaBitmapParams);
  if (FAILED(hr)) DebugLine("Failed to set AlphaBitmap");
  return hr;
}

HRESULT CVMRMixer::UpdateAlphaBitmap(const BYTE* pixels, size_t pixelBytes, int colourKey, float /*alpha*/) {
  IVMRMixerBitmap9* bitmap = BitmapControl();
  if (bitmap == nullptr) return E_FAIL;
  if (pixels == nullptr) {
    alphaBitmapParams.clrSrcKey = 0;
    bitmap->UpdateAlphaBitmapParameters(&alphaBitmapParams);
    return S_OK;
  }
  // The layer's size is the one SetAlphaBitmap made; the new pixels must cover it.
  if (bitmapWidth <= 0 || bitmapHeight <= 0 ||
      pixelBytes < static_cast<size_t>(bitmapWidth) * static_cast<size_t>(bitmapHeight) * 4) {
    return E_FAIL;
  }
  HBITMAP dib = nullptr;
  HDC dc = nullptr;
  HGDIOBJ previous = nullptr;
  if (!MakeLayerBitmap(clipWindow, alphaBitmapInfo, pixels, bitmapWidth, bitmapHeight, &dib, &dc, &previous)) {
    return E_FAIL;
  }
  VMR9AlphaBitmap params = alphaBitmapParams;
  params.hdc = dc;
  params.dwFlags |= VMR9AlphaBitmap_hDC;
  if (colourKey != -1) {
    params.dwFlags |= VMR9AlphaBitmap_SrcColorKey;
  } else {
    params.dwFlags &= ~static_cast<DWORD>(VMR9AlphaBitmap_SrcColorKey);
  }
  const HRESULT hr = bitmap->SetAlphaBitmap(&params);
  if (FAILED(hr)) DebugLine("Failed to update AlphaBitmap");
  // The renderer has copied the pixels: this DIB and DC are done with.
  SelectObject(dc, previous);
  DeleteDC(dc);
  DeleteObject(dib);
  alphaBitmapParams.dwFlags = params.dwFlags;
  return hr;
}

HRESULT CVMRMixer::PlaceOverlayBitmap(float x, float y, float width, float height, int colourKey, float alpha) {
  const COLORREF key = JavaColourToColorref(colourKey);
  return PlaceLayer(x, y, width, height, &key, alpha);
}

HRESULT CVMRMixer::PlaceLayer(float x, float y, float width, float height, const COLORREF* key, float alpha) {
  IVMRMixerBitmap9* bitmap = BitmapControl();
  if (bitmap == nullptr || areaWidth <= 0 || areaHeight <= 0) return E_FAIL;
  const float w = static_cast<float>(areaWidth);
  const float h = static_cast<float>(areaHeight);
  alphaBitmapParams.rDest.left = x / w;
  alphaBitmapParams.rDest.right = alphaBitmapParams.rDest.left + width / w;
  alphaBitmapParams.rDest.top = y / h;
  alphaBitmapParams.rDest.bottom = alphaBitmapParams.rDest.top + height / h;
  if (key != nullptr) alphaBitmapParams.clrSrcKey = *key;
  alphaBitmapParams.fAlpha = alpha;
  return bitmap->UpdateAlphaBitmapParameters(&alphaBitmapParams);
}
