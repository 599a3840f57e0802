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
