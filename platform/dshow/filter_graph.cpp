// filter_graph.cpp — the graph manager's life, graph editing, the log and the event face.
// State changes: filter_graph_control.cpp; seeking: filter_graph_seeking.cpp; renderer
// control: filter_graph_renderers.cpp; the filter enumerator: graph_enum.cpp.
#include "dshow/filter_graph.h"

#include "com/class_registry.h"
#include "dshow/graph_enum.h"

namespace zel_platform {

namespace {

// Keeps the filter list, the pin connections and the shared clock in step under graphLock_, and
// passes the event interfaces on to events_. AddFilter lists a filter before it joins, then gives
// it the clock; removal and destruction stop and disconnect a filter before taking its graph
// pointer away. Reconnect goes through ReconnectEx into ConnectDirect, so the membership,
// direction and stopped-state checks sit in one place. Such nested calls take graphLock_ again and
// depend on its being recursive. The counter here rises in the constructor and falls as the last
// step of the destructor's body.
std::atomic<long> g_liveGraphs{0};

// No code here uses this object by name; constructing it during static initialization ties the
// CLSID to its creation function.
const ComClassRegistration kFilterGraphClass(CLSID_FilterGraph, L"Filter Graph", &CreateComInstance<FilterGraph>);

// Gives "filter.pin" for the log, just the pin name when the filter does not answer, and "(pin)"
// for a null pin or a failed query.
std::string PinText(IPin* pin) {
  PIN_INFO info{};
  if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return "(pin)";
  std::string text = LogName(info.achName);
  // QueryPinInfo hands out a reference on the owning filter, so it must be released here or each
  // logged connection would leak one.
  if (info.pFilter != nullptr) {
    FILTER_INFO fi{};
    if (SUCCEEDED(info.pFilter->QueryFilterInfo(&fi))) {
      text = LogName(fi.achName) + "." + text;
      // QueryFilterInfo adds a reference to the graph as well. It is null for a filter that has
      // not joined one, hence the test.
      if (fi.pGraph != nullptr) fi.pGraph->Release();
    }
    info.pFilter->Release();
  }
  return text;
}

// Breaks every connection of the filter, on both ends (a pin holds a reference on its peer, so
// a connection left behind would keep both filters alive).
void DisconnectAllPins(IBaseFilter* filter) {
  ForEachPin(filter, [](IPin* pin, PIN_DIRECTION) {
    ATL::CComPtr<IPin> peer;
    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr) {
      const HRESULT hr = peer->Disconnect();
      pin->Disconnect();
      // A streaming input pin downstream lets go only once our side has.
      if (FAILED(hr)) peer->Disconnect();
    }
    return true;
  });
}

// The input pins the filter's outputs feed, referenced.
std::vector<ATL::CComPtr<IPin>> DownstreamPins(IBaseFilter* filter) {
  std::vector<ATL::CComPtr<IPin>> pins;
  ForEachPin(filter, [&pins](IPin* pin, PIN_DIRECTION dir) {
    ATL::CComPtr<IPin> peer;
    if (dir == PINDIR_OUTPUT && SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr) pins.push_back(peer);
    return true;
  });
  return pins;
}

}  // namespace

long LiveFilterGraphs() { return g_liveGraphs.load(); }

FilterGraph::FilterGraph() { ++g_liveGraphs; }

FilterGraph::~FilterGraph() {
  {
    std::lock_guard<std::recursive_mutex> lock(graphLock_);
    // Filters must be stopped while they are still connected and still know the graph, so this
    // comes before the list is emptied.
    if (state_ != State_Stopped) StopLocked();
    // Filters leave the graph before it goes: JoinFilterGraph(null) tells each one that the
    // graph pointer it kept (without a reference) is no longer valid.
    std::vector<GraphFilter> all = filters_.TakeAll();
    // All connections are broken in a loop of their own, so that no filter is told to leave while
    // another one in the graph is still connected to it.
    for (GraphFilter& entry : all) DisconnectAllPins(entry.filter);
    for (GraphFilter& entry : all) {
      entry.filter->SetSyncSource(nullptr);
      entry.filter->JoinFilterGraph(nullptr, nullptr);
    }
    syncSource_ = nullptr;
  }
  LogLine("graph released");
  --g_liveGraphs;
}

uint64_t FilterGraph::FilterVersion() {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  return filters_.version();
}

// The list and its version are read under one lock. With two separate calls an edit could slip in
// between, and an enumerator would pair an old list with a new version.
FilterRefs FilterGraph::FiltersNewestFirst(uint64_t* version) {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  if (version != nullptr) *version = filters_.version();
  return filters_.NewestFirst();
}

// ---- IDispatch: the graph publishes no type information --------------------------------------

STDMETHODIMP FilterGraph::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo != nullptr) *pctinfo = 0;
  return E_NOTIMPL;
}
STDMETHODIMP FilterGraph::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo != nullptr) *ppTInfo = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP FilterGraph::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
STDMETHODIMP FilterGraph::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

// ---- IFilterGraph ----------------------------------------------------------------------------

STDMETHODIMP FilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
  if (pFilter == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  // A filter can be listed once only; a second entry would make it receive each state change
  // twice.
  if (filters_.Contains(pFilter)) {
    LogLine("AddFilter " + LogName(pName) + ": already in the graph");
    return E_INVALIDARG;
  }
  std::wstring name;
  // A taken name is not an error: UniqueName then succeeds with VFW_S_DUPLICATE_NAME, and the name
  // it produced is used from here on.
  HRESULT named = filters_.UniqueName(pName, &name);
  if (FAILED(named)) {
    LogLine("AddFilter " + LogName(pName) + ": no free name, " + LogHResult(named));
    return named;
  }
  // The filter is listed before it joins, so a filter that calls back into the graph from
  // JoinFilterGraph already finds itself there. A refused join takes the entry out again.
  filters_.Add(pFilter, name);
  HRESULT hr = pFilter->JoinFilterGraph(this, name.c_str());
  if (FAILED(hr)) {
    filters_.Remove(pFilter);
    LogLine("AddFilter " + LogName(name.c_str()) + ": JoinFilterGraph failed, " + LogHResult(hr));
    return hr;
  }
  // A filter added after the clock was chosen would otherwise run without it, as SetSyncSource on
  // the graph is not repeated for newcomers.
  if (syncSource_ != nullptr) pFilter->SetSyncSource(syncSource_);
  LogLine("AddFilter " + LogName(name.c_str()) + (named == VFW_S_DUPLICATE_NAME ? " (renamed)" : ""));
  // Returning named rather than S_OK lets the caller learn of a rename. Both are success codes, so
  // test with SUCCEEDED.
  return named;
}

STDMETHODIMP FilterGraph::RemoveFilter(IBaseFilter* pFilter) {
  if (pFilter == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  if (!filters_.Contains(pFilter)) return VFW_E_NOT_FOUND;
  const std::wstring name = filters_.NameOf(pFilter);
  // A filter leaves stopped and with no connection left behind in the filters that stay. Once
  // it is stopped, its peers let go of it even while they stream (a streaming call already on
  // its way keeps the filter referenced until it returns), so the upstream pins answer
  // VFW_E_NOT_CONNECTED rather than deliver into a filter that may be gone.
  // A paused renderer downstream may hold the filter's streaming thread (it keeps its sample
  // until it runs), which the filter's Stop waits for: what the filter feeds is flushed around
  // the Stop, which lets go of it.
  if (state_ != State_Stopped) {
    const std::vector<ATL::CComPtr<IPin>> downstream = DownstreamPins(pFilter);
    for (IPin* pin : downstream) pin->BeginFlush();
    pFilter->Stop();
    for (IPin* pin : downstream) pin->EndFlush();
  }
  DisconnectAllPins(pFilter);
  ATL::CComPtr<IBaseFilter> taken = filters_.Remove(pFilter);
  if (syncSource_ != nullptr && SameObject(syncSource_, pFilter)) {
    // The graph's clock leaves with its filter; the graph goes on without one.
    syncSource_ = nullptr;
    for (const auto& f : filters_.NewestFirst()) f->SetSyncSource(nullptr);
    events_.Notify(EC_CLOCK_UNSET, 0, 0);
  }
  taken->SetSyncSource(nullptr);
  taken->JoinFilterGraph(nullptr, nullptr);
  LogLine("RemoveFilter " + LogName(name.c_str()));
  return S_OK;
}

STDMETHODIMP FilterGraph::EnumFilters(IEnumFilters** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = new FilterEnumerator(this);
  return S_OK;
}

STDMETHODIMP FilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
  if (ppFilter == nullptr) return E_POINTER;
  *ppFilter = nullptr;
  if (pName == nullptr) return E_POINTER;
  // The lock covers both the lookup and the AddRef for the caller. Without it another thread could
  // remove the filter in between and release its last reference.
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  const GraphFilter* e = filters_.FindByName(pName);
  if (e == nullptr) return VFW_E_NOT_FOUND;
  *ppFilter = e->filter;
  (*ppFilter)->AddRef();
  return S_OK;
}

STDMETHODIMP FilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
  if (ppinOut == nullptr || ppinIn == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  if (!filters_.Contains(PinOwner(ppinOut)) || !filters_.Contains(PinOwner(ppinIn))) return VFW_E_NOT_IN_GRAPH;
  // Both start as the wrong direction, so a pin that reports success without writing a value fails
  // the test below.
  PIN_DIRECTION outDir = PINDIR_INPUT;
  PIN_DIRECTION inDir = PINDIR_OUTPUT;
  if (FAILED(ppinOut->QueryDirection(&outDir)) || FAILED(ppinIn->QueryDirection(&inDir)) ||
      outDir != PINDIR_OUTPUT || inDir != PINDIR_INPUT) {
    return VFW_E_INVALID_DIRECTION;
  }
  // This follows the membership and direction checks, so a running graph still answers those
  // errors first. Connect relies on the separate codes to decide whether a search is worthwhile.
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  HRESULT hr = ppinOut->Connect(ppinIn, pmt);
  LogLine("ConnectDirect " + PinText(ppinOut) + " -> " + PinText(ppinIn) + ": " + LogHResult(hr));
  return hr;
}

STDMETHODIMP FilterGraph::Reconnect(IPin* ppin) { return ReconnectEx(ppin, nullptr); }

// Breaks this end only; the peer pin needs a call of its own, as DisconnectAllPins and ReconnectEx
// make.
STDMETHODIMP FilterGraph::Disconnect(IPin* ppin) {
  if (ppin == nullptr) return E_POINTER;
  HRESULT hr = ppin->Disconnect();
  LogLine("Disconnect " + PinText(ppin) + ": " + LogHResult(hr));
  return hr;
}

STDMETHODIMP FilterGraph::SetDefaultSyncSource() {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  const FilterRefs ordered = DownstreamFirst(filters_.NewestFirst());
  auto clockOf = [](IBaseFilter* f) {
    // The QueryInterface result can be ignored because the pointer stays null when the filter has
    // no clock.
    ATL::CComPtr<IReferenceClock> clock;
    f->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&clock));
    return clock;
  };
  // An audio renderer's clock first (audio must not be resampled to follow another clock),
  // then any renderer's, then any filter's, downstream first.
  for (const auto& f : ordered) {
    ATL::CComPtr<IBasicAudio> audio;
    ATL::CComPtr<IReferenceClock> clock = clockOf(f);
    if (clock != nullptr && IsRenderer(f) &&
        SUCCEEDED(f->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio))) && audio != nullptr) {
      return SetSyncSource(clock);
    }
  }
  // This pass does not test for renderers; the order alone prefers them. With a source and a video
  // renderer that both offer clocks, the renderer comes first because it is downstream.
  for (const auto& f : ordered) {
    ATL::CComPtr<IReferenceClock> clock = clockOf(f);
    if (clock != nullptr) return SetSyncSource(clock);
  }
  // No filter offers a clock: the system clock, on the platform's one clock.
  ATL::CComPtr<IReferenceClock> system;
  if (FAILED(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                              reinterpret_cast<void**>(&system)))) {
    system = nullptr;
  }
  // If the system clock cannot be created this passes null, and the graph is set to work without a
  // sync source.
  return SetSyncSource(system);
}

// ---- IGraphBuilder / IFilterGraph2 (graph building: filter_graph_build.cpp) ----------------

STDMETHODIMP FilterGraph::SetLogFile(DWORD_PTR hFile) {
  log_.Attach(reinterpret_cast<HANDLE>(hFile));
  // Written after Attach so that the line lands in the newly attached log.
  LogLine("log started");
  return S_OK;
}

STDMETHODIMP FilterGraph::Abort() {
  // Takes no lock on purpose: a build holds graphLock_ until it ends, so waiting for it here would
  // defeat the abort. The running search polls this atomic flag, which stays set until the next
  // search or RenderFile clears it.
  aborted_ = true;
  return S_OK;
}

// S_FALSE is a success code, so callers must compare with S_OK; SUCCEEDED would be true in both
// cases.
STDMETHODIMP FilterGraph::ShouldOperationContinue() { return aborted_ ? S_FALSE : S_OK; }

STDMETHODIMP FilterGraph::ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) {
  if (ppin == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  // Holds the peer across the two Disconnect calls, after which the pins no longer keep each other
  // alive.
  ATL::CComPtr<IPin> peer;
  if (FAILED(ppin->ConnectedTo(&peer)) || peer == nullptr) return VFW_E_NOT_CONNECTED;
  PIN_DIRECTION dir = PINDIR_INPUT;
  if (FAILED(ppin->QueryDirection(&dir))) return E_FAIL;
  // The caller may pass either end. If ppin is an input, its peer becomes out and ppin becomes in,
  // since ConnectDirect accepts only that order.
  IPin* out = dir == PINDIR_OUTPUT ? ppin : peer.p;
  IPin* in = dir == PINDIR_OUTPUT ? peer.p : ppin;
  out->Disconnect();
  in->Disconnect();
  HRESULT hr = ConnectDirect(out, in, pmt);
  LogLine("Reconnect " + PinText(out) + " -> " + PinText(in) + ": " + LogHResult(hr));
  return hr;
}


// ---- IMediaControl: the automation forms of graph building -----------------------------------

STDMETHODIMP FilterGraph::RenderFile(BSTR strFilename) { return RenderFile(strFilename, nullptr); }
STDMETHODIMP FilterGraph::AddSourceFilter(BSTR, IDispatch** ppUnk) {
  if (ppUnk != nullptr) *ppUnk = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP FilterGraph::get_FilterCollection(IDispatch** ppUnk) {
  if (ppUnk != nullptr) *ppUnk = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP FilterGraph::get_RegFilterCollection(IDispatch** ppUnk) {
  if (ppUnk != nullptr) *ppUnk = nullptr;
  return E_NOTIMPL;
}

// ---- IMediaEvent / IMediaEventEx / IMediaEventSink -------------------------------------------

STDMETHODIMP FilterGraph::GetEventHandle(OAEVENT* hEvent) {
  if (hEvent == nullptr) return E_POINTER;
  *hEvent = reinterpret_cast<OAEVENT>(events_.Handle());
  return S_OK;
}

// Waits without graphLock_, so a thread blocked here for msTimeout does not hold up edits or state
// changes on other threads.
STDMETHODIMP FilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) {
  return events_.GetEvent(lEventCode, lParam1, lParam2, msTimeout);
}

STDMETHODIMP FilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
  return events_.WaitForCompletion(msTimeout, pEvCode);
}

STDMETHODIMP FilterGraph::CancelDefaultHandling(LONG lEvCode) { return events_.CancelDefaultHandling(lEvCode); }
STDMETHODIMP FilterGraph::RestoreDefaultHandling(LONG lEvCode) { return events_.RestoreDefaultHandling(lEvCode); }

// The call is static: it works from the three values given, not from what is in this graph's
// queue.
STDMETHODIMP FilterGraph::FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) {
  return GraphEventQueue::FreeEventParams(lEvCode, lParam1, lParam2);
}

STDMETHODIMP FilterGraph::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) {
  return events_.SetNotifyWindow(hwnd, lMsg, lInstanceData);
}

STDMETHODIMP FilterGraph::SetNotifyFlags(LONG lNoNotifyFlags) { return events_.SetNotifyFlags(lNoNotifyFlags); }

STDMETHODIMP FilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags) {
  if (lplNoNotifyFlags == nullptr) return E_POINTER;
  *lplNoNotifyFlags = events_.NotifyFlags();
  return S_OK;
}

// Filters reach the application through here, and the graph itself posts to the same queue, as
// RemoveFilter does with EC_CLOCK_UNSET.
STDMETHODIMP FilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  events_.Notify(EventCode, EventParam1, EventParam2);
  return S_OK;
}

}  // namespace zel_platform
