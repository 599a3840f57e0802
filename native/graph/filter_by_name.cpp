/*
 * Finds the filters and pins of a DirectShow graph by text and uses them to connect pins, load
 * files and add filters made from a CLSID text. Lookups go through two null-tolerant helpers that
 * return smart pointers, so an early return gives its references back. Adding a filter picks one
 * of four ways to make it, then takes the same AddFilter step for all of them. No graph state is
 * kept here; the trace switch comes from the last init flags, and COM must already be initialised
 * on the thread.
 */
#include "graph/filter_by_name.h"

#include <atlbase.h>
#include <dmodshow.h>
#include <dmoreg.h>
#include <ocidl.h>
#include <oleauto.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "graph/debug.h"
#include "graph/filter_binding.h"
#include "graph/filtergraph.h"
#include "graph/pin_lookup.h"

// {B9D1F322-C401-11D0-A520-000000000000}
const CLSID kLegacyCategoryMarker = {0xB9D1F322, 0xC401, 0x11D0, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
// {17CCA71B-ECD7-11D0-B908-00A0C9223196}
const CLSID kKsProxyClsid = {0x17CCA71B, 0xECD7, 0x11D0, {0xB9, 0x08, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

namespace {

// The connection trace is on while the last graph was initialised with flags.
bool Tracing() { return LastInitFlags() > 0; }

// Skips null text, because the trace prints names before FilterByName and PinById have checked
// them.
void TraceWide(const WCHAR* text) {
  if (text != nullptr) AlwaysPrintW(text);
}

// Answers null for a null graph, a null name and a failed lookup alike; the HRESULT is dropped
// because the pointer alone tells the outcome.
CComPtr<IBaseFilter> FilterByName(IGraphBuilder* graph, const WCHAR* name) {
  CComPtr<IBaseFilter> filter;
  if (graph != nullptr && name != nullptr) graph->FindFilterByName(name, &filter);
  return filter;
}

CComPtr<IPin> PinById(IBaseFilter* filter, const WCHAR* id) {
  CComPtr<IPin> pin;
  if (filter != nullptr && id != nullptr) filter->FindPin(id, &pin);
  return pin;
}

// The CLSID of the first DMO of any category, keyed ones included, registered under name.
bool FindDmoByName(const WCHAR* name, CLSID* clsid) {
  CComPtr<IEnumDMO> dmos;
  if (FAILED(DMOEnum(GUID_NULL, DMO_ENUMF_INCLUDE_KEYED, 0, nullptr, 0, nullptr, &dmos)) || dmos == nullptr) {
    return false;
  }
  for (;;) {
    CLSID candidate = GUID_NULL;
    WCHAR* dmoName = nullptr;
    DWORD fetched = 0;
    if (dmos->Next(1, &candidate, &dmoName, &fetched) != S_OK || fetched != 1) return false;
    // The whole name must match, case included: "Foo" does not find "Foo Decoder". A null name
    // matches nothing, so the walk runs to its end. The comparison has to precede CoTaskMemFree,
    // which runs on both outcomes.
    const bool match = dmoName != nullptr && name != nullptr && wcscmp(dmoName, name) == 0;
    CoTaskMemFree(dmoName);
    if (match) {
      *clsid = candidate;
      return true;
    }
  }
}

// A wrapper around the named DMO. Init's category is the video decoder's whatever the DMO is:
// the wrapper finds the object by its CLSID alone.
HRESULT MakeDmoWrapper(const WCHAR* name, IBaseFilter** filter) {
  *filter = nullptr;
  CLSID dmo = GUID_NULL;
  if (!FindDmoByName(name, &dmo)) return E_FAIL;  // a wrapper around nothing would only fail later
  CComPtr<IBaseFilter> wrapper;
  HRESULT hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&wrapper));
  if (FAILED(hr)) return hr;
  CComPtr<IDMOWrapperFilter> init;
  hr = wrapper->QueryInterface(IID_IDMOWrapperFilter, reinterpret_cast<void**>(&init));
  if (FAILED(hr)) return hr;
  // Init must run before the wrapper joins a graph, since the wrapper has no pins until it holds a
  // DMO. *filter is set only after this succeeds, so a failed Init leaves it null and the local
  // pointers release the wrapper.
  hr = init->Init(dmo, DMOCATEGORY_VIDEO_DECODER);
  if (FAILED(hr)) return hr;
  *filter = wrapper.Detach();
  return S_OK;
}

}  // namespace

HRESULT ConnectFiltersByName(IGraphBuilder* graph, const WCHAR* f1, const WCHAR* p1, const WCHAR* f2, const WCHAR* p2,
                             bool direct) {
  const bool trace = Tracing();
  if (trace) {
    TraceWide(f1);
    AlwaysPrint(" ");
    TraceWide(p1);
    AlwaysPrint(" -> ");
  }
  CComPtr<IBaseFilter> upstream = FilterByName(graph, f1);
  if (upstream == nullptr) return kConnectNoFilter;
  CComPtr<IPin> out = PinById(upstream, p1);
  if (out == nullptr) return kConnectNoPin;
  // The downstream half is printed only once the upstream pin is found, so a trace line ending at
  // the arrow means f1 or p1 was not found.
  if (trace) {
    TraceWide(f2);
    AlwaysPrint(" ");
    TraceWide(p2);
    AlwaysPrint("\n");
  }
  CComPtr<IBaseFilter> downstream = FilterByName(graph, f2);
  if (downstream == nullptr) return kConnectNoFilter;
  CComPtr<IPin> in = PinById(downstream, p2);
  if (in == nullptr) return kConnectNoPin;
  HRESULT hr = direct ? graph->ConnectDirect(out, in, nullptr) : graph->Connect(out, in);
  if (SUCCEEDED(hr)) return hr;
  if (trace) {
    AlwaysPrint("can't connect ");
    TraceWide(p1);
    AlwaysPrint(" & ");
    TraceWide(f2);
    AlwaysPrint("\n");
  }
  // Both answers are failure HRESULTs, so a caller testing SUCCEEDED still learns that the two
  // pins were not joined, even when Render built another path from out.
  return FAILED(graph->Render(out)) ? E_FAIL : VFW_E_NO_TYPES;
}

int SetFilterFile(IGraphBuilder* graph, const WCHAR* filter, const WCHAR* role, const WCHAR* path) {
  CComPtr<IBaseFilter> f = FilterByName(graph, filter);
  if (f == nullptr) return -1;
  if (role == nullptr || wcscmp(role, L"src") != 0) return 0;
  CComPtr<IFileSourceFilter> source;
  // A filter with IFileSourceFilter is settled here: a failed Load gives -1 and the sink interface
  // is not tried.
  if (SUCCEEDED(f->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source))) && source != nullptr) {
    HRESULT hr = source->Load(path, nullptr);
    if (hr != S_OK) AlwaysPrint("can't set src/dest file from .xgr\n");
    return hr == S_OK ? 0 : -1;
  }
  CComPtr<IFileSinkFilter> sink;
  if (SUCCEEDED(f->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink))) && sink != nullptr) {
    return SUCCEEDED(sink->SetFileName(path, nullptr)) ? 2 : -1;
  }
  return -1;
}

INT_PTR AddFilterByClsidString(IGraphBuilder* graph, const WCHAR* name, const WCHAR* clsidText) {
  if (graph == nullptr || clsidText == nullptr) return -1;
  CLSID clsid = GUID_NULL;
  // CLSIDFromString takes a writable text on some headers.
  std::wstring text(clsidText);
  CComPtr<IBaseFilter> filter;
  if (SUCCEEDED(CLSIDFromString(&text[0], &clsid))) {
    // The helpers' HRESULTs are ignored because BindCategoryFilter can answer S_OK with no filter;
    // the null test before AddFilter catches each way of getting nothing, an unparsable text
    // included.
    if (IsEqualGUID(clsid, CLSID_DMOWrapperFilter)) {
      MakeDmoWrapper(name, &filter);
    } else if (IsEqualGUID(clsid, kLegacyCategoryMarker)) {
      BindCategoryFilter(&filter, name, CLSID_LegacyAmFilterCategory);
    } else if (IsEqualGUID(clsid, kKsProxyClsid)) {
      FindDVDevice(&filter);
    } else {
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    }
  }
  if (filter == nullptr || FAILED(graph->AddFilter(filter, name))) {
    DebugLine("can't add filter");
    return -1;
  }
  // The graph holds the filter from here; the address stays valid while it is in the graph.
  return reinterpret_cast<INT_PTR>(static_cast<IBaseFilter*>(filter));
}

HRESULT FindDVDevice(IBaseFilter** filter) {
  if (filter == nullptr) return E_POINTER;
  *filter = nullptr;
  CComPtr<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              reinterpret_cast<void**>(&devices))) ||
      devices == nullptr) {
    AlwaysPrint(" Failed to create SystemDeviceEnum.");
    return E_FAIL;
  }
  CComPtr<IEnumMoniker> walk;
  // An empty category answers S_FALSE with a null enumerator, so the test is for S_OK exactly.
  if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &walk, 0) != S_OK || walk == nullptr) {
    AlwaysPrint(" No Frame Grabbing Device found.");
    return E_FAIL;
  }
  for (;;) {
    CComPtr<IMoniker> moniker;
    ULONG fetched = 0;
    if (walk->Next(1, &moniker, &fetched) != S_OK || fetched != 1 || moniker == nullptr) break;
    CComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) ||
        bag == nullptr) {
      AlwaysPrint(" Failed to BindToStorage.");
      continue;
    }
    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    // The name is a test only: its text is not used, and a device whose name cannot be read is
    // passed over.
    if (FAILED(bag->Read(L"FriendlyName", &name, nullptr))) {
      AlwaysPrint(" Failed to read friendlyname.");
      continue;
    }
    VariantClear(&name);
    CComPtr<IBaseFilter> candidate;
    if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&candidate))) ||
        candidate == nullptr || !IsDVDevice(candidate)) {
      continue;
    }
    // The tested instance is let go before the device is bound again for the caller, so this
    // function does not hold two at once. A failure of the second bind ends the search; later
    // devices are not tried.
    candidate.Release();
    HRESULT hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    if (FAILED(hr)) {
      *filter = nullptr;
      AlwaysPrint(" Failed to BindToObject.");
      return hr;
    }
    return *filter != nullptr ? S_OK : E_FAIL;
  }
  AlwaysPrint(" No Frame Grabbing Device found.");
  return E_FAIL;
}
