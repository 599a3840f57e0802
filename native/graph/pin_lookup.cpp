#include "graph/pin_lookup.h"

#include <atlbase.h>

#include <vector>

#include "graph/graph_walk.h"
#include "graph/media_kinds.h"

namespace {

using zel_graph::ConnectedPeer;
using zel_graph::PinEnumeratesType;
using zel_graph::SnapshotPins;

// The upper-case FOURCC subtype "DVSD" beside MEDIASUBTYPE_dvsd (same base GUID).
constexpr GUID kSubtypeDVSD = {0x44535644, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

bool IsConnected(IPin* pin) { return ConnectedPeer(pin) != nullptr; }

// A pin whose direction cannot be read matches neither direction. The starting value of dir has no
// effect then, because the call's result is tested first.
bool HasDirection(IPin* pin, PIN_DIRECTION wanted) {
  PIN_DIRECTION dir = PINDIR_INPUT;
  return SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted;
}

// A type passes the media-type filter when the major types are equal and the subtype is equal
// or the wanted subtype is GUID_NULL.
bool TypeMatches(const AM_MEDIA_TYPE& type, REFGUID majorType, REFGUID subtype) {
  // The wildcard is read from the wanted subtype, not from the pin's: a pin that offers GUID_NULL
  // as its subtype passes only when GUID_NULL was asked for.
  return IsEqualGUID(type.majortype, majorType) &&
         (IsEqualGUID(subtype, GUID_NULL) || IsEqualGUID(type.subtype, subtype));
}

// The first pin of the filter that passes, in enumeration order, handed to *out with a
// reference of its own.
template <class Passes>
HRESULT FindFirstPin(IBaseFilter* filter, IPin** out, Passes passes) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (filter == nullptr) return E_POINTER;
  std::vector<ATL::CComPtr<IPin>> pins;
  HRESULT hr = SnapshotPins(filter, &pins);
  if (FAILED(hr)) return hr;
  for (auto& pin : pins) {
    // The test gets a borrowed pointer and must neither release nor keep it. On a match, Detach
    // moves the snapshot's own reference to the caller without another AddRef, and the vector
    // releases the remaining pins when it goes.
    if (passes(pin.p)) {
      *out = pin.Detach();
      return S_OK;
    }
  }
  return E_FAIL;
}

}  // namespace

HRESULT GetConnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin) {
  return FindFirstPin(filter, pin, [&](IPin* p) { return HasDirection(p, direction) && IsConnected(p); });
}

HRESULT GetUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin) {
  return FindFirstPin(filter, pin, [&](IPin* p) { return HasDirection(p, direction) && !IsConnected(p); });
}

HRESULT GetConnectedPinByType(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin, REFGUID majorType,
                              REFGUID subtype) {
  return FindFirstPin(filter, pin, [&](IPin* p) {
    if (!HasDirection(p, direction)) return false;
    auto match = [&](const AM_MEDIA_TYPE& t) { return TypeMatches(t, majorType, subtype); };
    return PinEnumeratesType(p, match) && IsConnected(p);
  });
}

HRESULT GetUnconnectedPinByType(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin, REFGUID majorType,
                                REFGUID subtype) {
  return FindFirstPin(filter, pin, [&](IPin* p) {
    if (!HasDirection(p, direction)) return false;
    // Starts false, so a pin counts as listing no types only when the enumeration says so.
    bool listsNone = false;
    auto match = [&](const AM_MEDIA_TYPE& t) { return TypeMatches(t, majorType, subtype); };
    const bool offers = PinEnumeratesType(p, match, &listsNone);
    return (offers || listsNone) && !IsConnected(p);
  });
}

HRESULT GetPinByName(IBaseFilter* filter, IPin** pin, const WCHAR* name) {
  // FindFirstPin is not reached on this path, so the out pointer is cleared here to give the
  // caller the same result as its other failures. The comparison below cannot take a null name.
  if (name == nullptr) {
    if (pin != nullptr) *pin = nullptr;
    return E_POINTER;
  }
  return FindFirstPin(filter, pin, [&](IPin* p) {
    PIN_INFO info = {};
    if (FAILED(p->QueryPinInfo(&info))) return false;
    // QueryPinInfo hands back the owning filter with a reference; without this release each pin
    // examined would leak one.
    if (info.pFilter != nullptr) info.pFilter->Release();
    info.achName[MAX_PIN_NAME - 1] = 0;  // a pin that filled the whole buffer
    return wcscmp(info.achName, name) == 0;
  });
}

std::wstring GetFilterName(IBaseFilter* filter) {
  if (filter == nullptr) return std::wstring();
  FILTER_INFO info = {};
  if (FAILED(filter->QueryFilterInfo(&info))) return std::wstring();
  // The graph pointer also carries a reference. It is null for a filter that is in no graph.
  if (info.pGraph != nullptr) info.pGraph->Release();
  info.achName[MAX_FILTER_NAME - 1] = 0;
  return std::wstring(info.achName);
}

HRESULT FindFirstAddedFilter(IUnknown* graph, IBaseFilter** filter) {
  if (filter == nullptr) return E_POINTER;
  *filter = nullptr;
  if (graph == nullptr) return E_POINTER;
  // Queries for the interface, which is why the caller may pass any interface of the graph
  // manager.
  ATL::CComQIPtr<IFilterGraph> filterGraph(graph);
  if (filterGraph == nullptr) return E_NOINTERFACE;
  ATL::CComPtr<IEnumFilters> walk;
  HRESULT hr = filterGraph->EnumFilters(&walk);
  if (FAILED(hr)) return hr;
  if (walk == nullptr) return E_FAIL;
  walk->Reset();
  // The graph manager lists the newest filter first: the one added first comes last.
  ATL::CComPtr<IBaseFilter> last;
  for (;;) {
    IBaseFilter* next = nullptr;
    ULONG fetched = 0;
    if (walk->Next(1, &next, &fetched) != S_OK || fetched != 1 || next == nullptr) break;
    // Attach takes over the reference from Next and releases the filter held before. For filters
    // added as A, B, C the walk yields C, B, A, and A is what remains when it ends.
    last.Attach(next);
  }
  if (last == nullptr) return E_FAIL;
  *filter = last.Detach();
  return S_OK;
}

IBaseFilter* GetFirstAddedFilter(IUnknown* graph) {
  IBaseFilter* filter = nullptr;
  // The result can be dropped because the callee leaves the pointer null on failure. Callers that
  // need the reason use FindFirstAddedFilter directly.
  FindFirstAddedFilter(graph, &filter);
  return filter;
}

bool HasVideoRenderer(IUnknown* graph) {
  if (graph == nullptr) return false;
  ATL::CComQIPtr<IFilterGraph> filterGraph(graph);
  if (filterGraph == nullptr) return false;
  static const WCHAR* const kNames[] = {L"Video Renderer", L"Video_Renderer", L"Video Renderer 0001",
                                        L"Video Renderer 0002", L"Video Renderer 0003"};
  for (const WCHAR* name : kNames) {
    // Declared inside the loop so that each lookup starts with an empty pointer and a filter found
    // is released on return.
    ATL::CComPtr<IBaseFilter> found;
    if (SUCCEEDED(filterGraph->FindFilterByName(name, &found)) && found != nullptr) return true;
  }
  return false;
}

bool IsDVDevice(IBaseFilter* filter) {
  if (filter == nullptr) return false;
  std::vector<ATL::CComPtr<IPin>> pins;
  if (FAILED(SnapshotPins(filter, &pins))) return false;
  for (auto& pin : pins) {
    PIN_DIRECTION dir = PINDIR_INPUT;
    // Unlike HasDirection, which passes over such a pin, an unreadable direction ends the whole
    // test with false.
    if (FAILED(pin->QueryDirection(&dir))) return false;
    if (dir != PINDIR_OUTPUT) continue;
    auto isDV = [](const AM_MEDIA_TYPE& t) {
      return IsEqualGUID(t.subtype, MEDIASUBTYPE_dvsd) || IsEqualGUID(t.subtype, kSubtypeDVSD);
    };
    if (PinEnumeratesType(pin, isDV)) return true;
  }
  return false;
}

bool PinOffersMpeg2(IPin* pin) {
  if (pin == nullptr) return false;
  // Both conditions must hold for the same media type. A pin that lists video with another
  // subtype, and MPEG-2 video under another major type, does not pass.
  return PinEnumeratesType(pin, [](const AM_MEDIA_TYPE& t) {
    const bool major = IsEqualGUID(t.majortype, MEDIATYPE_Video) || IsEqualGUID(t.majortype, MEDIATYPE_Stream);
    const bool sub =
        IsEqualGUID(t.subtype, MEDIASUBTYPE_MPEG2_VIDEO) || IsEqualGUID(t.subtype, MEDIASUBTYPE_MPEG2_PROGRAM);
    return major && sub;
  });
}

HRESULT FilterOffersMpeg2(IBaseFilter* filter) {
  ATL::CComPtr<IEnumPins> pins;
  if (filter == nullptr || FAILED(filter->EnumPins(&pins)) || pins == nullptr) return E_FAIL;
  pins->Reset();
  for (ATL::CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT && PinOffersMpeg2(pin)) return S_OK;
  }
  return E_FAIL;
}

HRESULT AddFilterByCLSID(IGraphBuilder* graph, const WCHAR* name, REFCLSID clsid, IBaseFilter** filter) {
  if (filter == nullptr) return E_POINTER;
  *filter = nullptr;
  if (graph == nullptr) return E_POINTER;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(filter));
  if (FAILED(hr)) return hr;
  if (*filter == nullptr) return E_NOINTERFACE;
  // The graph takes its own reference, so the caller's reference in *filter stays valid and still
  // has to be released, whatever AddFilter answers.
  return graph->AddFilter(*filter, name);
}

HRESULT AddFilterFromClsid(IGraphBuilder* graph, const WCHAR* clsidText, IBaseFilter** filter) {
  // Comes before *filter is cleared, so a filter pointer the caller already holds survives a
  // "none". Null text goes past this test and is answered with E_POINTER below, after the
  // clearing.
  if (clsidText != nullptr && !IsNotNone(clsidText)) return S_OK;
  if (filter == nullptr) return E_POINTER;
  *filter = nullptr;
  if (graph == nullptr || clsidText == nullptr) return E_POINTER;
  CLSID clsid = GUID_NULL;
  // Text that is not a valid class identifier fails here, before any object is created.
  HRESULT hr = CLSIDFromString(clsidText, &clsid);
  if (FAILED(hr)) return hr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(filter));
  if (FAILED(hr)) return hr;
  if (*filter == nullptr) return E_NOINTERFACE;
  const std::wstring name = GetFilterName(*filter);
  return graph->AddFilter(*filter, name.c_str());
}
