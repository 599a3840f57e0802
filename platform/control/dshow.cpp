// control/dshow.cpp — see control/dshow.h.
#include "control/dshow.h"

#include "dshow/device_moniker.h"
#include "dshow/filter_graph.h"
#include "dshow/filters/mux/avi_mux.h"
#include "dshow/filters/sbe/sbe_recording.h"
#include "dshow/filters/sbe/sbe_settings.h"
#include "dshow/filters/sbe/sbe_sink.h"
#include "dshow/filters/source/decoder_threads.h"
#include "dshow/filters/source/media_splitter.h"

namespace zel_control {

namespace {

// The platform's graph manager behind any of its interfaces, or null. The graph answers
// IPersist::GetClassID with CLSID_FilterGraph, which no other object of the platform does;
// the cast goes through the one interface the manager lists for IMediaEventSink.
zel_platform::FilterGraph* AsFilterGraph(IUnknown* graph, ATL::CComPtr<IMediaEventSink>& keep) {
  if (graph == nullptr) return nullptr;
  ATL::CComPtr<IMediaFilter> filter;
  CLSID clsid = GUID_NULL;
  // IMediaFilter derives from IPersist, so this one query gives access to GetClassID. The tests
  // run left to right, so filter is dereferenced only after the query has succeeded, and any
  // failure means the object is not the platform's manager.
  if (FAILED(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter))) || filter == nullptr ||
      FAILED(filter->GetClassID(&clsid)) || !IsEqualGUID(clsid, CLSID_FilterGraph)) {
    return nullptr;
  }
  // The caller owns keep, and the raw pointer returned below holds no reference of its own: it may
  // be used only while keep is still in scope. The static_cast adjusts from the IMediaEventSink
  // base to the whole object, so it must start from this interface pointer and not from graph.
  if (FAILED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&keep))) || keep == nullptr) {
    return nullptr;
  }
  return static_cast<zel_platform::FilterGraph*>(keep.p);
}

}  // namespace

// Unlike PendingGraphEvents, this makes no class check: any object that answers IMediaEventSink
// gets the event. Null gives E_POINTER, every failed query is reported as E_NOINTERFACE, and
// otherwise the caller sees what Notify returned.
HRESULT PostGraphEvent(IUnknown* graph, LONG code, LONG_PTR param1, LONG_PTR param2) {
  if (graph == nullptr) return E_POINTER;
  ATL::CComPtr<IMediaEventSink> sink;
  HRESULT hr = graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink));
  if (FAILED(hr) || sink == nullptr) return E_NOINTERFACE;
  return sink->Notify(code, param1, param2);
}

long PendingGraphEvents(IUnknown* graph) {
  ATL::CComPtr<IMediaEventSink> keep;
  zel_platform::FilterGraph* fg = AsFilterGraph(graph, keep);
  // An empty queue answers 0, so -1 stays distinct as "not a manager". keep is released only on
  // return, after the count has been read.
  return fg == nullptr ? -1 : static_cast<long>(fg->PendingEvents());
}

long LiveFilterGraphCount() { return zel_platform::LiveFilterGraphs(); }

void SetGraphStateHook(GraphStateHook hook) {
  // An empty hook has to be passed on as null. Wrapped in the lambda below it would make a
  // non-empty observer, and calling it would throw std::bad_function_call at the next state
  // change.
  if (!hook) {
    zel_platform::SetGraphStateObserver(nullptr);
    return;
  }
  zel_platform::SetGraphStateObserver(
      [hook = std::move(hook)](IUnknown* graph, FILTER_STATE state) { hook(graph, static_cast<int>(state)); });
}

void SetStreamBufferMinimumSeconds(unsigned long seconds) {
  zel_platform::SetSbeMinimumFileSeconds(static_cast<DWORD>(seconds));
}

void SetStreamBufferFailures(bool lockFails, bool recorderFails) {
  zel_platform::SetSbeFailures(lockFails, recorderFails);
}

void SetStreamBufferRecordingStatus(bool holdStarted, bool fail) {
  zel_platform::SetSbeRecordingStatusFaults(holdStarted, fail);
}

void SetStreamBufferRecordingsPaused(bool paused) { zel_platform::SetSbeRecordingsPaused(paused); }

void SetDecoderThreadLimit(int n) { zel_platform::SetDecoderThreadLimitOverride(n); }

int DecoderThreadLimit() { return zel_platform::DecoderThreadLimit(); }

void SetSplitterDirectFrameReads(bool on) { zel_platform::SetDirectFrameReads(on); }
long long SplitterFramesReadDirect() { return zel_platform::FramesReadDirect(); }

void SetAviMuxStreamControl(bool offered) { zel_platform::SetAviMuxOffersStreamControl(offered); }

int RegisterCategoryMoniker(REFCLSID category, CategoryMoniker moniker) {
  zel_platform::DeviceEntry entry;
  // The display name is built from the friendly name alone: "Cam" becomes "@device:test:Cam". Two
  // monikers registered with the same friendly name therefore share a display name, and only their
  // cookies tell them apart.
  entry.displayName = L"@device:test:" + moniker.friendlyName;
  entry.friendlyName = moniker.friendlyName;
  entry.clsid = moniker.clsid;
  entry.clsidProperty = moniker.hasClsid;
  entry.devicePath = moniker.devicePath;
  entry.bind = moniker.bind;
  entry.propertiesFail = moniker.failingPropertyBag;
  // With neither a bind function nor a class id there is nothing to create, so binding answers
  // REGDB_E_CLASSNOTREG. With a class id and no bind function, entry.bind stays empty, which
  // stands for creating that class.
  if (!entry.bind && !moniker.hasClsid) entry.bind = [](REFIID, void**) -> HRESULT { return REGDB_E_CLASSNOTREG; };
  // The provider captures its own copy of entry and returns a fresh one-element list at each call,
  // so the moniker stays as it was at registration whatever the caller does with its strings
  // afterwards.
  return zel_platform::RegisterDeviceProvider(category, [entry] { return std::vector<zel_platform::DeviceEntry>{entry}; });
}

void UnregisterCategoryMoniker(int cookie) { zel_platform::UnregisterDeviceProvider(cookie); }

}  // namespace zel_control
