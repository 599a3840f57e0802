// capture_graph_builder.cpp — the capture graph builder (CLSID_CaptureGraphBuilder2,
// ICaptureGraphBuilder2): builds the chains of a capture or export graph on top of the graph
// manager it is given.
//
// What it does:
// - SetFiltergraph takes the graph once (a second graph: E_UNEXPECTED); every other call that
//   needs a graph makes one of its own (CLSID_FilterGraph) when none was given, and
//   GetFiltergraph hands that out.
// - SetOutputFileName: MEDIASUBTYPE_Avi adds "AVI Mux" and "File writer", names the file and
//   connects the two; MEDIASUBTYPE_Asf adds the "WM ASF Writer" and names the file. Whatever
//   was added is taken out again when a later step fails.
// - RenderStream: the first unconnected output of the source (a filter, or the pin itself) of
//   the pin category and major type asked for (null: any); when the filter's pins of the
//   category are all taken, the first unconnected output of the type downstream of them (so
//   a second call on a file source takes the splitter's next stream), through the intermediate filter
//   (null: none) to the sink (null: a new default renderer for a video or audio stream, the
//   graph manager's Render for any other). Connections go through
//   IGraphBuilder::Connect, so filters already in the graph are tried before registered ones.
//   S_OK only when the stream reached the sink; the connections made before a failing step
//   are left as they are. A device without a preview pin previews through a "Smart Tee" put
//   behind its capture pin (VFW_S_NOPREVIEWPIN); the capture stream of such a device then
//   leaves from the tee's "Capture" pin.
// - ControlStream hands the start and stop times to IAMStreamControl on every output pin of the
//   category and type (of one filter, or of every filter of the graph); a capture pin that feeds
//   a Smart Tee is controlled at the tee's "Capture" pin.
// - AllocCapFile makes the file at least the size asked for.
// - FindPin and FindInterface as the capture kinds use them: pins by direction, category,
//   type and connection; interfaces on the filter, its pins, then downstream and upstream of
//   it (LOOK_UPSTREAM_ONLY / LOOK_DOWNSTREAM_ONLY: only that way); a search by pin category
//   asks that pin, the filter, what the pin feeds, then upstream of the filter. Before any search upstream,
//   the filters of a capture card in front of the filter (crossbars, TV tuner, TV audio:
//   devices of the kernel-streaming categories whose output pins carry the medium of one of
//   its free analog inputs) are added to the filter's graph and connected, and so on in front
//   of each of them.
// - CopyCaptureFile answers E_NOTIMPL.
//
// Threads: one mutex guards the graph pointer; the graph calls run outside it on the calling
// thread (the graph manager serialises them itself).
#include <dshow.h>
#include <ocidl.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "com/class_registry.h"
#include "com/com_object.h"
#include "devices/analog_pin.h"
#include "dshow/graph_topology.h"

namespace zel_platform {

namespace {

// The pin category a pin reports through IKsPropertySet; GUID_NULL when it reports none.
GUID PinCategory(IPin* pin) {
  GUID category = GUID_NULL;
  ATL::CComPtr<IKsPropertySet> props;
  if (FAILED(pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&props))) || props == nullptr) {
    return category;
  }
  DWORD returned = 0;
  if (FAILED(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category,
                        &returned)) ||
      returned != sizeof category) {
    return GUID_NULL;
  }
  return category;
}

bool IsConnected(IPin* pin) {
  ATL::CComPtr<IPin> peer;
  return SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr;
}

// A connected pin has the major type of its connection; an unconnected one any major type it
// enumerates.
bool PinCarries(IPin* pin, const GUID* type) {
  if (type == nullptr || IsEqualGUID(*type, GUID_NULL)) return true;
  AM_MEDIA_TYPE mt{};
  if (SUCCEEDED(pin->ConnectionMediaType(&mt))) {
    const bool match = IsEqualGUID(mt.majortype, *type);
    CoTaskMemFree(mt.pbFormat);
    if (mt.pUnk != nullptr) mt.pUnk->Release();
    return match;
  }
  ATL::CComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(&types)) || types == nullptr) return false;
  for (;;) {
    AM_MEDIA_TYPE* t = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &t, &fetched) != S_OK || t == nullptr) return false;
    const bool match = IsEqualGUID(t->majortype, *type);
    CoTaskMemFree(t->pbFormat);
    if (t->pUnk != nullptr) t->pUnk->Release();
    CoTaskMemFree(t);
    if (match) return true;
  }
}

bool PinMatches(IPin* pin, const GUID* category, const GUID* type) {
  if (category != nullptr && !IsEqualGUID(*category, GUID_NULL) && !IsEqualGUID(PinCategory(pin), *category)) {
    return false;
  }
  return PinCarries(pin, type);
}

// The num-th pin (from 0) of the filter that fits.
ATL::CComPtr<IPin> FindFittingPin(IBaseFilter* filter, PIN_DIRECTION direction, const GUID* category,
                                  const GUID* type, bool unconnectedOnly, int num) {
  ATL::CComPtr<IPin> found;
  int seen = 0;
  ForEachPin(filter, [&](IPin* pin, PIN_DIRECTION dir) {
    if (dir != direction) return true;
    if (unconnectedOnly && IsConnected(pin)) return true;
    if (!PinMatches(pin, category, type)) return true;
    if (seen++ < num) return true;
    found = pin;
    return false;
  });
  return found;
}

std::vector<ATL::CComPtr<IPin>> UnconnectedPins(IBaseFilter* filter, PIN_DIRECTION direction) {
  std::vector<ATL::CComPtr<IPin>> pins;
  ForEachPin(filter, [&](IPin* pin, PIN_DIRECTION dir) {
    if (dir == direction && !IsConnected(pin)) pins.push_back(pin);
    return true;
  });
  return pins;
}

// The filters one step away from `filter` along connected pins of `direction` (output pins:
// downstream, input pins: upstream).
std::vector<ATL::CComPtr<IBaseFilter>> Neighbours(IBaseFilter* filter, PIN_DIRECTION direction) {
  std::vector<ATL::CComPtr<IBaseFilter>> next;
  ForEachPin(filter, [&](IPin* pin, PIN_DIRECTION dir) {
    if (dir != direction) return true;
    ATL::CComPtr<IPin> peer;
    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr) {
      ATL::CComPtr<IBaseFilter> owner = PinOwner(peer);
      if (owner != nullptr) next.push_back(owner);
    }
    return true;
  });
  return next;
}

// The COM identity of a filter, to tell filters apart however they were reached; the filter
// stays alive in the graph while a search runs.
IUnknown* Identity(IBaseFilter* f) {
  ATL::CComPtr<IUnknown> unk;
  f->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk));
  return unk.p;
}

// Where a source whose own pins are taken goes on: breadth first downstream of what its
// connected outputs of the category feed, the first unconnected output of the type. The
// category is the source's pins' alone; the filters behind it have none of their own.
ATL::CComPtr<IPin> DownstreamOutput(IBaseFilter* source, const GUID* category, const GUID* type) {
  std::set<IUnknown*> seen{Identity(source)};
  std::vector<ATL::CComPtr<IBaseFilter>> level;
  ForEachPin(source, [&](IPin* pin, PIN_DIRECTION dir) {
    ATL::CComPtr<IPin> peer;
    if (dir == PINDIR_OUTPUT && PinMatches(pin, category, nullptr) && SUCCEEDED(pin->ConnectedTo(&peer)) &&
        peer != nullptr) {
      ATL::CComPtr<IBaseFilter> owner = PinOwner(peer);
      if (owner != nullptr) level.push_back(owner);
    }
    return true;
  });
  while (!level.empty()) {
    std::vector<ATL::CComPtr<IBaseFilter>> nextLevel;
    for (const auto& f : level) {
      if (!seen.insert(Identity(f)).second) continue;  // a cycle or a second path
      ATL::CComPtr<IPin> out = FindFittingPin(f, PINDIR_OUTPUT, nullptr, type, true, 0);
      if (out != nullptr) return out;
      for (auto& n : Neighbours(f, PINDIR_OUTPUT)) nextLevel.push_back(n);
    }
    level.swap(nextLevel);
  }
  return nullptr;
}

// riid on the filter or on one of its pins.
bool AskFilterAndPins(IBaseFilter* filter, REFIID riid, void** ppint) {
  if (SUCCEEDED(filter->QueryInterface(riid, ppint)) && *ppint != nullptr) return true;
  bool found = false;
  ForEachPin(filter, [&](IPin* pin, PIN_DIRECTION) {
    found = SUCCEEDED(pin->QueryInterface(riid, ppint)) && *ppint != nullptr;
    return !found;
  });
  return found;
}

// Breadth first from the neighbours of `start` in one direction; `start` itself is not asked.
bool AskAlong(IBaseFilter* start, PIN_DIRECTION direction, REFIID riid, void** ppint) {
  std::set<IUnknown*> seen{Identity(start)};
  std::vector<ATL::CComPtr<IBaseFilter>> level = Neighbours(start, direction);
  while (!level.empty()) {
    std::vector<ATL::CComPtr<IBaseFilter>> nextLevel;
    for (const auto& f : level) {
      if (!seen.insert(Identity(f)).second) continue;  // a cycle or a second path
      if (AskFilterAndPins(f, riid, ppint)) return true;
      for (auto& n : Neighbours(f, direction)) nextLevel.push_back(n);
    }
    level.swap(nextLevel);
  }
  return false;
}

// The graph a filter is in, as an IGraphBuilder; null when it is in none.
ATL::CComPtr<IGraphBuilder> GraphOf(IBaseFilter* filter) {
  ATL::CComPtr<IGraphBuilder> graph;
  FILTER_INFO info{};
  if (FAILED(filter->QueryFilterInfo(&info))) return graph;
  if (info.pGraph != nullptr) {
    info.pGraph->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    info.pGraph->Release();
  }
  return graph;
}

// The free output pin of that medium among the filters of the graph; null when none has it.
ATL::CComPtr<IPin> GraphOutputOfMedium(IGraphBuilder* graph, const REGPINMEDIUM& medium) {
  ATL::CComPtr<IPin> found;
  ATL::CComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(&filters)) || filters == nullptr) return found;
  for (ATL::CComPtr<IBaseFilter> f; found == nullptr && filters->Next(1, &f, nullptr) == S_OK; f.Release()) {
    ForEachPin(f, [&](IPin* pin, PIN_DIRECTION dir) {
      REGPINMEDIUM m{};
      if (dir == PINDIR_OUTPUT && !IsConnected(pin) && PinMedium(pin, &m) && SameMedium(m, medium)) found = pin;
      return found == nullptr;
    });
  }
  return found;
}

// A device of the card categories with a free output pin of that medium, bound; its friendly
// name in *name.
ATL::CComPtr<IPin> DeviceOutputOfMedium(const REGPINMEDIUM& medium, ATL::CComPtr<IBaseFilter>& device,
                                         std::wstring* name) {
  ATL::CComPtr<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              reinterpret_cast<void**>(&devices)))) {
    return nullptr;
  }
  for (const GUID* category : {&AM_KSCATEGORY_CROSSBAR, &AM_KSCATEGORY_TVTUNER, &AM_KSCATEGORY_TVAUDIO}) {
    ATL::CComPtr<IEnumMoniker> monikers;
    if (devices->CreateClassEnumerator(*category, &monikers, 0) != S_OK || monikers == nullptr) continue;
    for (ATL::CComPtr<IMoniker> m; monikers->Next(1, &m, nullptr) == S_OK; m.Release()) {
      ATL::CComPtr<IBaseFilter> filter;
      if (FAILED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)))) continue;
      ATL::CComPtr<IPin> out;
      ForEachPin(filter, [&](IPin* pin, PIN_DIRECTION dir) {
        REGPINMEDIUM pm{};
        if (dir == PINDIR_OUTPUT && PinMedium(pin, &pm) && SameMedium(pm, medium)) out = pin;
        return out == nullptr;
      });
      if (out == nullptr) continue;
      ATL::CComPtr<IPropertyBag> bag;
      VARIANT v;
      VariantInit(&v);
      if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) &&
          SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal != nullptr) {
        *name = v.bstrVal;
      }
      VariantClear(&v);
      device = filter;
      return out;
    }
  }
  return nullptr;
}

// Adds and connects the card's filters in front of `filter` (see the top of the file). A
// card is wired once, so the walk ends; the depth only bounds a device that claims otherwise.
void JoinCardFilters(IGraphBuilder* graph, IBaseFilter* filter, int depth) {
  if (graph == nullptr || depth > 8) return;
  std::vector<ATL::CComPtr<IPin>> inputs = UnconnectedPins(filter, PINDIR_INPUT);
  for (const auto& in : inputs) {
    REGPINMEDIUM medium{};
    if (!PinMedium(in, &medium)) continue;
    ATL::CComPtr<IPin> out = GraphOutputOfMedium(graph, medium);
    if (out != nullptr) {
      graph->ConnectDirect(out, in, nullptr);
      continue;
    }
    ATL::CComPtr<IBaseFilter> device;
    std::wstring name;
    out = DeviceOutputOfMedium(medium, device, &name);
    if (out == nullptr) continue;
    if (FAILED(graph->AddFilter(device, name.empty() ? nullptr : name.c_str()))) continue;
    if (FAILED(graph->ConnectDirect(out, in, nullptr))) {
      graph->RemoveFilter(device);
      continue;
    }
    JoinCardFilters(graph, device, depth + 1);
  }
}

// Upstream of `filter`, its card's filters joined first.
bool AskUpstream(IBaseFilter* filter, REFIID riid, void** ppint) {
  ATL::CComPtr<IGraphBuilder> graph = GraphOf(filter);
  JoinCardFilters(graph, filter, 0);
  return AskAlong(filter, PINDIR_INPUT, riid, ppint);
}

bool IsSmartTee(IBaseFilter* filter) {
  CLSID clsid = GUID_NULL;
  return filter != nullptr && SUCCEEDED(filter->GetClassID(&clsid)) && IsEqualGUID(clsid, CLSID_SmartTee);
}

ATL::CComPtr<IPin> PinNamed(IBaseFilter* filter, LPCWSTR id) {
  ATL::CComPtr<IPin> pin;
  if (FAILED(filter->FindPin(id, &pin))) pin.Release();
  return pin;
}

// The Smart Tee a pin feeds, if it feeds one.
ATL::CComPtr<IBaseFilter> TeeBehind(IPin* pin) {
  ATL::CComPtr<IPin> peer;
  if (FAILED(pin->ConnectedTo(&peer)) || peer == nullptr) return nullptr;
  ATL::CComPtr<IBaseFilter> owner = PinOwner(peer);
  return IsSmartTee(owner) ? owner : nullptr;
}

class CaptureGraphBuilder : public ComObject<ICaptureGraphBuilder2> {
 public:
  STDMETHODIMP SetFiltergraph(IGraphBuilder* pfg) override {
    if (pfg == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    if (graph_ != nullptr) return E_UNEXPECTED;
    graph_ = pfg;
    return S_OK;
  }

  STDMETHODIMP GetFiltergraph(IGraphBuilder** ppfg) override {
    if (ppfg == nullptr) return E_POINTER;
    *ppfg = nullptr;
    ATL::CComPtr<IGraphBuilder> graph;
    HRESULT hr = Graph(graph);
    if (FAILED(hr)) return hr;
    *ppfg = graph.Detach();
    return S_OK;
  }

  STDMETHODIMP SetOutputFileName(const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf,
                                 IFileSinkFilter** ppSink) override {
    if (ppf != nullptr) *ppf = nullptr;
    if (ppSink != nullptr) *ppSink = nullptr;
    if (pType == nullptr || lpstrFile == nullptr) return E_POINTER;
    ATL::CComPtr<IGraphBuilder> graph;
    HRESULT hr = Graph(graph);
    if (FAILED(hr)) return hr;
    std::vector<ATL::CComPtr<IBaseFilter>> added;
    auto undo = [&](HRESULT failure) {
      for (const auto& f : added) graph->RemoveFilter(f);
      return failure;
    };
    auto add = [&](REFCLSID clsid, LPCWSTR name, ATL::CComPtr<IBaseFilter>& out) {
      HRESULT r = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&out.p));
      if (SUCCEEDED(r)) r = graph->AddFilter(out, name);
      if (SUCCEEDED(r)) added.push_back(out);
      return r;
    };

    ATL::CComPtr<IBaseFilter> mux;
    ATL::CComPtr<IFileSinkFilter> sink;
    if (IsEqualGUID(*pType, MEDIASUBTYPE_Avi)) {
      ATL::CComPtr<IBaseFilter> writer;
      if (FAILED(hr = add(CLSID_AviDest, L"AVI Mux", mux))) return undo(hr);
      if (FAILED(hr = add(CLSID_FileWriter, L"File writer", writer))) return undo(hr);
      if (FAILED(hr = writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)))) return undo(hr);
      if (FAILED(hr = sink->SetFileName(lpstrFile, nullptr))) return undo(hr);
      ATL::CComPtr<IPin> out = FindFittingPin(mux, PINDIR_OUTPUT, nullptr, nullptr, true, 0);
      ATL::CComPtr<IPin> in = FindFittingPin(writer, PINDIR_INPUT, nullptr, nullptr, true, 0);
      if (out == nullptr || in == nullptr) return undo(E_FAIL);
      if (FAILED(hr = graph->ConnectDirect(out, in, nullptr))) return undo(hr);
    } else if (IsEqualGUID(*pType, MEDIASUBTYPE_Asf)) {
      // The ASF writer is its own multiplexer and file sink.
      if (FAILED(hr = add(CLSID_WMAsfWriter, L"WM ASF Writer", mux))) return undo(hr);
      if (FAILED(hr = mux->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)))) return undo(hr);
      if (FAILED(hr = sink->SetFileName(lpstrFile, nullptr))) return undo(hr);
    } else {
      return E_INVALIDARG;
    }
    if (ppf != nullptr) *ppf = mux.Detach();
    if (ppSink != nullptr) *ppSink = sink.Detach();
    return S_OK;
  }

  STDMETHODIMP FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                             void** ppint) override {
    if (ppint == nullptr) return E_POINTER;
    *ppint = nullptr;
    if (pf == nullptr) return E_POINTER;
    const bool upOnly = pCategory != nullptr && IsEqualGUID(*pCategory, LOOK_UPSTREAM_ONLY);
    const bool downOnly = pCategory != nullptr && IsEqualGUID(*pCategory, LOOK_DOWNSTREAM_ONLY);
    if (upOnly) return AskUpstream(pf, riid, ppint) ? S_OK : E_NOINTERFACE;
    if (downOnly) return AskAlong(pf, PINDIR_OUTPUT, riid, ppint) ? S_OK : E_NOINTERFACE;
    const bool byCategory = pCategory != nullptr && !IsEqualGUID(*pCategory, GUID_NULL);
    if (byCategory) {
      // The interface of the pin of that category, or of what that pin feeds.
      ATL::CComPtr<IPin> pin = FindFittingPin(pf, PINDIR_OUTPUT, pCategory, pType, false, 0);
      if (pin == nullptr) return E_FAIL;
      if (SUCCEEDED(pin->QueryInterface(riid, ppint)) && *ppint != nullptr) return S_OK;
      // The filter that owns the pin (a driver's dialogs are the filter's).
      if (SUCCEEDED(pf->QueryInterface(riid, ppint)) && *ppint != nullptr) return S_OK;
      ATL::CComPtr<IPin> peer;
      if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr) {
        ATL::CComPtr<IBaseFilter> next = PinOwner(peer);
        if (next != nullptr && (AskFilterAndPins(next, riid, ppint) || AskAlong(next, PINDIR_OUTPUT, riid, ppint))) {
          return S_OK;
        }
      }
      // The card in front of a capture device answers for the device's pins too.
      return AskUpstream(pf, riid, ppint) ? S_OK : E_NOINTERFACE;
    }
    if (AskFilterAndPins(pf, riid, ppint)) return S_OK;
    if (AskAlong(pf, PINDIR_OUTPUT, riid, ppint)) return S_OK;
    return AskUpstream(pf, riid, ppint) ? S_OK : E_NOINTERFACE;
  }

  STDMETHODIMP RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource, IBaseFilter* pfCompressor,
                            IBaseFilter* pfRenderer) override {
    if (pSource == nullptr) return E_POINTER;
    ATL::CComPtr<IGraphBuilder> graph;
    HRESULT hr = Graph(graph);
    if (FAILED(hr)) return hr;

    ATL::CComPtr<IPin> out;
    ATL::CComPtr<IBaseFilter> sourceFilter;
    bool noPreviewPin = false;
    if (SUCCEEDED(pSource->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&sourceFilter))) &&
        sourceFilter != nullptr) {
      out = FindFittingPin(sourceFilter, PINDIR_OUTPUT, pCategory, pType, true, 0);
      if (out == nullptr && pCategory != nullptr) {
        hr = TeeOutput(graph, sourceFilter, *pCategory, pType, out, &noPreviewPin);
        if (FAILED(hr) && hr != E_FAIL) return hr;
      }
      if (out == nullptr) out = DownstreamOutput(sourceFilter, pCategory, pType);
    } else if (SUCCEEDED(pSource->QueryInterface(IID_IPin, reinterpret_cast<void**>(&out))) && out != nullptr) {
      PIN_DIRECTION dir = PINDIR_INPUT;
      if (FAILED(out->QueryDirection(&dir)) || dir != PINDIR_OUTPUT || IsConnected(out)) return E_INVALIDARG;
    } else {
      return E_NOINTERFACE;
    }
    if (out == nullptr) return E_FAIL;  // no free output of that category and type

    if (pfCompressor != nullptr) {
      if (FAILED(hr = ConnectToFirstInput(graph, out, pfCompressor))) return hr;
      ATL::CComPtr<IPin> next = FindFittingPin(pfCompressor, PINDIR_OUTPUT, nullptr, nullptr, true, 0);
      if (next == nullptr) return E_FAIL;
      out = next;
    }
    if (pfRenderer == nullptr) {
      hr = RenderToDefaultRenderer(graph, out);
    } else {
      hr = ConnectToFirstInput(graph, out, pfRenderer);
    }
    if (FAILED(hr)) return hr;
    return noPreviewPin ? VFW_S_NOPREVIEWPIN : S_OK;
  }

  STDMETHODIMP ControlStream(const GUID* pCategory, const GUID* pType, IBaseFilter* pFilter, REFERENCE_TIME* pstart,
                             REFERENCE_TIME* pstop, WORD wStartCookie, WORD wStopCookie) override {
    ATL::CComPtr<IGraphBuilder> graph;
    HRESULT hr = Graph(graph);
    if (FAILED(hr)) return hr;
    std::vector<ATL::CComPtr<IBaseFilter>> filters;
    if (pFilter != nullptr) {
      filters.push_back(pFilter);
    } else {
      ATL::CComPtr<IEnumFilters> e;
      if (FAILED(hr = graph->EnumFilters(&e)) || e == nullptr) return FAILED(hr) ? hr : E_FAIL;
      for (ATL::CComPtr<IBaseFilter> f; e->Next(1, &f, nullptr) == S_OK; f.Release()) filters.push_back(f);
    }
    bool controlled = false;
    HRESULT failure = S_OK;
    for (const auto& f : filters) {
      for (int n = 0;; ++n) {
        ATL::CComPtr<IPin> pin = FindFittingPin(f, PINDIR_OUTPUT, pCategory, pType, false, n);
        if (pin == nullptr) break;
        // Behind a Smart Tee the capture stream is held at the tee, so preview goes on.
        ATL::CComPtr<IBaseFilter> tee = TeeBehind(pin);
        if (tee != nullptr && pCategory != nullptr && IsEqualGUID(*pCategory, PIN_CATEGORY_CAPTURE)) {
          ATL::CComPtr<IPin> teeCapture = PinNamed(tee, L"Capture");
          if (teeCapture != nullptr) pin = teeCapture;
        }
        ATL::CComPtr<IAMStreamControl> control;
        if (FAILED(pin->QueryInterface(IID_IAMStreamControl, reinterpret_cast<void**>(&control))) || control == nullptr) {
          continue;
        }
        HRESULT r = control->StartAt(pstart, wStartCookie);
        if (SUCCEEDED(r)) r = control->StopAt(pstop, FALSE, wStopCookie);
        if (FAILED(r)) failure = r;
        controlled = true;
      }
    }
    if (FAILED(failure)) return failure;
    return controlled ? S_OK : E_NOINTERFACE;
  }

  STDMETHODIMP AllocCapFile(LPCOLESTR lpwstr, DWORDLONG dwlSize) override {
    if (lpwstr == nullptr) return E_POINTER;
    if (dwlSize > static_cast<DWORDLONG>(INT64_MAX)) return E_INVALIDARG;
    HANDLE file = CreateFileW(lpwstr, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    // A file already as large stays as it is: what it holds is not cut.
    LARGE_INTEGER size{};
    HRESULT hr = S_OK;
    if (!GetFileSizeEx(file, &size)) {
      hr = HRESULT_FROM_WIN32(GetLastError());
    } else if (static_cast<DWORDLONG>(size.QuadPart) < dwlSize) {
      LARGE_INTEGER to{};
      to.QuadPart = static_cast<LONGLONG>(dwlSize);
      if (!SetFilePointerEx(file, to, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) hr = HRESULT_FROM_WIN32(GetLastError());
    }
    CloseHandle(file);
    return hr;
  }
  STDMETHODIMP CopyCaptureFile(LPOLESTR, LPOLESTR, int, IAMCopyCaptureFileProgress*) override { return E_NOTIMPL; }

  STDMETHODIMP FindPin(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory, const GUID* pType,
                       BOOL fUnconnected, int num, IPin** ppPin) override {
    if (ppPin == nullptr) return E_POINTER;
    *ppPin = nullptr;
    if (pSource == nullptr) return E_POINTER;
    ATL::CComPtr<IBaseFilter> filter;
    if (FAILED(pSource->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))) || filter == nullptr) {
      return E_NOINTERFACE;
    }
    ATL::CComPtr<IPin> pin = FindFittingPin(filter, pindir, pCategory, pType, fUnconnected != FALSE, num);
    if (pin == nullptr) return E_FAIL;
    *ppPin = pin.Detach();
    return S_OK;
  }

 private:
  HRESULT Graph(ATL::CComPtr<IGraphBuilder>& out) {
    std::lock_guard<std::mutex> hold(lock_);
    if (graph_ == nullptr) {
      HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(&graph_));
      if (FAILED(hr)) return hr;
    }
    out = graph_;
    return S_OK;
  }

  // The output to use when the source has no free pin of the category: a device without a
  // preview pin previews from a Smart Tee put behind its capture pin (one it already feeds is
  // used again), and its capture stream then leaves from that tee's "Capture" pin.
  static HRESULT TeeOutput(IGraphBuilder* graph, IBaseFilter* source, REFGUID category, const GUID* type,
                           ATL::CComPtr<IPin>& out, bool* noPreviewPin) {
    const bool preview = IsEqualGUID(category, PIN_CATEGORY_PREVIEW);
    if (!preview && !IsEqualGUID(category, PIN_CATEGORY_CAPTURE)) return E_FAIL;
    if (preview && FindFittingPin(source, PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, type, false, 0) != nullptr) {
      return E_FAIL;  // the device's own preview pin is taken
    }
    ATL::CComPtr<IPin> capture = FindFittingPin(source, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, type, false, 0);
    if (capture == nullptr) return E_FAIL;
    ATL::CComPtr<IBaseFilter> tee = TeeBehind(capture);
    if (tee == nullptr) {
      if (!preview || IsConnected(capture)) return E_FAIL;
      HRESULT hr = CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(&tee));
      if (FAILED(hr)) return hr;
      if (FAILED(hr = graph->AddFilter(tee, L"Smart Tee"))) return hr;
      ATL::CComPtr<IPin> in = PinNamed(tee, L"Input");
      if (in == nullptr || FAILED(hr = graph->ConnectDirect(capture, in, nullptr))) {
        graph->RemoveFilter(tee);
        return FAILED(hr) ? hr : E_FAIL;
      }
    }
    ATL::CComPtr<IPin> pin = PinNamed(tee, preview ? L"Preview" : L"Capture");
    if (pin == nullptr || IsConnected(pin)) return E_FAIL;
    out = pin;
    *noPreviewPin = preview;
    return S_OK;
  }

  // Without a sink a video or audio stream goes to a new default renderer of its kind, as a
  // preview should: the graph manager's Render would join it to a multiplexer already in the
  // graph (a capture file's), and the preview would end up in the file. Other streams (an
  // interleaved DV stream, MPEG-2) are rendered by the graph manager.
  static HRESULT RenderToDefaultRenderer(IGraphBuilder* graph, IPin* out) {
    const bool video = PinCarries(out, &MEDIATYPE_Video);
    const bool audio = !video && PinCarries(out, &MEDIATYPE_Audio);
    if (!video && !audio) return graph->Render(out);
    ATL::CComPtr<IBaseFilter> renderer;
    HRESULT hr = CoCreateInstance(video ? CLSID_VideoRenderer : CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, reinterpret_cast<void**>(&renderer));
    if (FAILED(hr) || renderer == nullptr) return graph->Render(out);
    if (FAILED(hr = graph->AddFilter(renderer, video ? L"Video Renderer" : L"Default DirectSound Device"))) return hr;
    hr = ConnectToFirstInput(graph, out, renderer);
    if (FAILED(hr)) graph->RemoveFilter(renderer);
    return hr;
  }

  // The first unconnected input of `to` that the stream connects to (a multiplexer offers a
  // new input once one is taken, so every free input is tried in turn).
  static HRESULT ConnectToFirstInput(IGraphBuilder* graph, IPin* out, IBaseFilter* to) {
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (const auto& in : UnconnectedPins(to, PINDIR_INPUT)) {
      HRESULT hr = graph->Connect(out, in);
      if (SUCCEEDED(hr)) return S_OK;
      last = hr;
    }
    return last;
  }

  std::mutex lock_;  // guards graph_
  ATL::CComPtr<IGraphBuilder> graph_;
};

const ComClassRegistration kCaptureGraphBuilderClass(CLSID_CaptureGraphBuilder2, L"Capture Graph Builder 2",
                                                     &CreateComInstance<CaptureGraphBuilder>);

}  // namespace

}  // namespace zel_platform
