#include "graph/time_remapper_insert.h"

#include <atlbase.h>
#include <wchar.h>

#include "filters/remap/time_remapper.h"
#include "graph/debug.h"
#include "graph/pin_lookup.h"

namespace {

ATL::CComPtr<IPin> CapturePin(ICaptureGraphBuilder2* builder, IBaseFilter* source, const GUID& type) {
  ATL::CComPtr<IPin> pin;
  if (builder != nullptr &&
      SUCCEEDED(builder->FindPin(source, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &type, FALSE, 0, &pin)) &&
      pin != nullptr) {
    return pin;
  }
  pin.Release();
  if (FAILED(source->FindPin(L"Capture", &pin))) pin.Release();
  return pin;
}

// The pin that is to feed the remapper: a Smart Tee's "Capture" when the capture pin feeds one.
ATL::CComPtr<IPin> FeedingPin(IPin* capture) {
  ATL::CComPtr<IPin> peer;
  if (FAILED(capture->ConnectedTo(&peer)) || peer == nullptr) return capture;
  PIN_INFO info{};
  if (FAILED(peer->QueryPinInfo(&info))) return capture;
  ATL::CComPtr<IBaseFilter> tee;
  tee.Attach(info.pFilter);
  if (tee == nullptr || wcsstr(GetFilterName(tee).c_str(), L"Smart Tee") == nullptr) return capture;
  ATL::CComPtr<IPin> teeCapture;
  if (FAILED(tee->FindPin(L"Capture", &teeCapture)) || teeCapture == nullptr) {
    DebugLine("AddTimeRemapper: cant find smart tee capture pin");
    return capture;
  }
  return teeCapture;
}

ATL::CComPtr<IBaseFilter> NewRemapper(int kind) {
  HRESULT hr = S_OK;
  ATL::CComPtr<IBaseFilter> filter;
  if (kind == kRemapAudio) {
    filter = new CAudioTimeRemapper(nullptr, nullptr, &hr);
  } else {
    filter = new CTimeRemapper(nullptr, nullptr, &hr);
  }
  if (FAILED(hr)) filter.Release();
  return filter;
}

}  // namespace

HRESULT AddTimeRemapper(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IBaseFilter* source, int kind) {
  if (graph == nullptr || source == nullptr) return E_FAIL;
  const GUID& type = kind == kRemapAudio ? MEDIATYPE_Audio : MEDIATYPE_Video;
  ATL::CComPtr<IPin> capture = CapturePin(builder, source, type);
  if (capture == nullptr) {
    DebugLine("AddTimeRemapper: no capture pin");
    return E_FAIL;
  }
  ATL::CComPtr<IPin> feeding = FeedingPin(capture);
  ATL::CComPtr<IPin> downstream;
  if (FAILED(feeding->ConnectedTo(&downstream)) || downstream == nullptr) {
    DebugLine("AddTimeRemapper: cant disconnect");
    return E_FAIL;
  }
  graph->Disconnect(feeding);
  if (FAILED(graph->Disconnect(downstream))) {
    DebugLine("AddTimeRemapper: cant disconnect");
    graph->Connect(feeding, downstream);
    return E_FAIL;
  }
  ATL::CComPtr<IBaseFilter> remapper = NewRemapper(kind);
  const WCHAR* name = kind == kRemapAudio ? L"zel_AudioTimeRemapper" : L"zel_TimeRemapper";
  bool inserted = remapper != nullptr && SUCCEEDED(graph->AddFilter(remapper, name));
  if (inserted) {
    ATL::CComPtr<IPin> in;
    ATL::CComPtr<IPin> out;
    inserted = SUCCEEDED(GetUnconnectedPin(remapper, PINDIR_INPUT, &in)) && SUCCEEDED(graph->Connect(feeding, in)) &&
               SUCCEEDED(GetUnconnectedPin(remapper, PINDIR_OUTPUT, &out));
    if (inserted && FAILED(graph->Connect(out, downstream))) {
      DebugLine("AddTimeRemapper: can't reconnect to mux");
      inserted = false;
    }
    // A remapper that does not sit in the whole link would cut the recording: out it goes.
    if (!inserted) graph->RemoveFilter(remapper);
  }
  if (!inserted) {
    graph->Connect(feeding, downstream);
    return E_FAIL;
  }
  return S_OK;
}
