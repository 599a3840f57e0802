// filter_graph.h — the filter graph manager (CLSID_FilterGraph): one COM object that holds the
// filters of a graph and drives them.
//
// What it does now:
// - Graph editing (IFilterGraph / IGraphBuilder / IFilterGraph2): AddFilter, RemoveFilter,
//   EnumFilters (most recently added first; an enumerator answers VFW_E_ENUM_OUT_OF_SYNC once
//   the graph changed, until Reset), FindFilterByName, ConnectDirect, Disconnect, Reconnect(Ex),
//   SetLogFile, Abort/ShouldOperationContinue, SetDefaultSyncSource (a clock-providing filter,
//   audio renderers first, then other renderers and filters downstream first; the system clock
//   when no filter offers one).
// - Graph building (filter_graph_build.cpp, the search in intelligent_connect.h): Connect
//   (directly, else through filters in the graph, else through registered filters by merit),
//   Render and RenderEx (to renderers; RENDERTOEXISTINGRENDERERS adds none), AddSourceFilter
//   (the source registered for the URL scheme or the extension, else "File Source (Async)"),
//   RenderFile (that source, named after the file, then every output rendered; S_OK;
//   VFW_S_AUDIO_NOT_RENDERED / VFW_S_VIDEO_NOT_RENDERED when what is left unrendered is only
//   audio / only video that found no working renderer (the renderer could not be made: no
//   device); VFW_S_PARTIAL_RENDER when some stream is in a format nothing takes;
//   VFW_E_CANNOT_RENDER, with the source removed again, when nothing rendered; the
//   source's own Load failure, such as ERROR_FILE_NOT_FOUND, for a file it cannot open) and
//   AddSourceFilterForMoniker. Every step goes to the log. The playlist argument of RenderFile
//   is not used. Abort (from any thread, or from a filter while it connects) stops the build in
//   progress: it answers E_ABORT and takes back what it added.
//   ShouldOperationContinue answers S_FALSE from Abort until the next build starts.
// - State (IMediaControl, IMediaFilter): Stop / Pause / Run reach every filter through
//   IMediaFilter, downstream filters first; Run from Stopped pauses first; a failing filter
//   stops the whole graph and its failure is answered. GetState asks every filter with the
//   time-out (one deadline on the platform clock) and answers VFW_S_STATE_INTERMEDIATE or
//   VFW_S_CANT_CUE as they do. An empty graph changes state at once.
// - Events (IMediaEvent(Ex), IMediaEventSink): GraphEventQueue (graph_events.h).
// - Seeking (IMediaSeeking, IMediaPosition): duration and stop position from the renderers that
//   expose IMediaSeeking, or from the output pin that feeds a renderer that does not ("seekers"),
//   positions and rate handed down to them; the current position is the graph's own: the last
//   position set, advanced by stream time times the rate while the graph runs. A new current
//   position or rate starts stream time over (the sources begin a new segment): a running graph
//   is paused for the change and run again (its end of stream counted anew), a paused one runs
//   on from stream time 0. An empty graph answers media time, duration 0, rate 1.0.
// - Renderer control: IBasicAudio keeps volume and balance and hands them to every filter
//   that exposes IBasicAudio; IVideoWindow / IBasicVideo(2) go to the first filter that exposes
//   them and answer E_NOINTERFACE while there is none (a renderer that is not connected answers
//   VFW_E_NOT_CONNECTED itself).
// - Persistence (IPersistStream): Save writes the graph as the text of a graph file's
//   "ActiveMovieGraph" stream (graph_file.h: filters by class and name, their files and saved
//   data, connections with media types, the clock); Load, while stopped, builds that graph
//   again in this one, leaving out what cannot be made and answering the first such failure.
// - IDispatch: E_NOTIMPL (no type library).
// - The control surface's graph state hook (control/dshow.h) hears of every Run, Pause and Stop
//   once it has returned, outside graphLock_, on the thread that asked for it.
//
// Threads: any thread may call any method. graphLock_ (recursive, because filters call back
// into the graph from inside AddFilter/JoinFilterGraph and state changes) guards the filter
// list, the state, the clock and the seeking and audio state. Filters are called under it for
// editing and state changes; GetState and the renderer forwarding take a snapshot under it and
// call the filters outside it, so that a filter blocking in GetState does not lock the graph.
// The event queue has its own lock and never takes graphLock_, so a streaming thread can post
// (Notify) while an application thread holds graphLock_ and waits for that streaming thread.
#pragma once

#include <atlbase.h>
#include <dshow.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "com/com_object.h"
#include "dshow/filter_list.h"
#include "dshow/graph_file.h"
#include "dshow/graph_events.h"
#include "dshow/graph_log.h"
#include "dshow/graph_topology.h"
#include "dshow/renderer_methods.h"

namespace zel_platform {

// Graph managers alive right now (control surface: LiveFilterGraphCount).
long LiveFilterGraphs();

// What the control surface's graph state hook is handed: the graph (its identity) and the
// state it is in once a Run, Pause or Stop has returned.
using GraphStateObserver = std::function<void(IUnknown* graph, FILTER_STATE state)>;
// Installs the observer (null: none); waits for calls of the one before that are still running.
void SetGraphStateObserver(GraphStateObserver observer);

class FilterGraph : public ComObject<IFilterGraph2, IMediaControl, IMediaEventEx, IMediaSeeking, IMediaPosition,
                                     IMediaEventSink, IMediaFilter, IBasicAudio, IVideoWindow, IBasicVideo2,
                                     IPersistStream> {
 public:
  FilterGraph();

  // What the enumerators read (graph_enum.cpp).
  uint64_t FilterVersion();
  // The filters, most recently added first, and the list version they belong to.
  FilterRefs FiltersNewestFirst(uint64_t* version = nullptr);
  // Events waiting in the queue (control surface).
  size_t PendingEvents() const { return events_.Pending(); }
  // The state observer's call for a state change asked for on this thread; outside graphLock_.
  void ReportStateChange();

  // ---- IDispatch (every automation interface) ----
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // ---- IFilterGraph ----
  STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
  STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
  STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
  STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
  STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP Reconnect(IPin* ppin) override;
  STDMETHODIMP Disconnect(IPin* ppin) override;
  STDMETHODIMP SetDefaultSyncSource() override;

  // ---- IGraphBuilder ----
  STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
  STDMETHODIMP Render(IPin* ppinOut) override;
  STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
  STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
  STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
  STDMETHODIMP Abort() override;
  STDMETHODIMP ShouldOperationContinue() override;

  // ---- IFilterGraph2 ----
  STDMETHODIMP AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                         IBaseFilter** ppFilter) override;
  STDMETHODIMP ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) override;

  // ---- IMediaControl (Stop and Pause also serve IMediaFilter) ----
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetState(LONG msTimeout, OAFilterState* pfs) override;
  STDMETHODIMP RenderFile(BSTR strFilename) override;
  STDMETHODIMP AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
  STDMETHODIMP get_FilterCollection(IDispatch** ppUnk) override;
  STDMETHODIMP get_RegFilterCollection(IDispatch** ppUnk) override;
  STDMETHODIMP StopWhenReady() override;

  // ---- IMediaFilter / IPersist (also IPersistStream's) ----
  STDMETHODIMP GetClassID(CLSID* pClassID) override;

  // ---- IPersistStream: the graph as graph-file text (filter_graph_persist.cpp) ----
  STDMETHODIMP IsDirty() override;
  STDMETHODIMP Load(IStream* pStm) override;
  STDMETHODIMP Save(IStream* pStm, BOOL fClearDirty) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* pcbSize) override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;
  STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

  // ---- IMediaEvent / IMediaEventEx ----
  STDMETHODIMP GetEventHandle(OAEVENT* hEvent) override;
  STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
  STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
  STDMETHODIMP CancelDefaultHandling(LONG lEvCode) override;
  STDMETHODIMP RestoreDefaultHandling(LONG lEvCode) override;
  STDMETHODIMP FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
  STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
  STDMETHODIMP SetNotifyFlags(LONG lNoNotifyFlags) override;
  STDMETHODIMP GetNotifyFlags(LONG* lplNoNotifyFlags) override;

  // ---- IMediaEventSink ----
  STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

  // ---- IMediaSeeking ----
  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
  STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                 const GUID* pSourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double* pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

  // ---- IMediaPosition ----
  STDMETHODIMP get_Duration(REFTIME* plength) override;
  STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
  STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
  STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
  STDMETHODIMP put_StopTime(REFTIME llTime) override;
  STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
  STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
  STDMETHODIMP put_Rate(double dRate) override;
  STDMETHODIMP get_Rate(double* pdRate) override;
  STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
  STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;

  // ---- IBasicAudio ----
  STDMETHODIMP put_Volume(LONG lVolume) override;
  STDMETHODIMP get_Volume(LONG* plVolume) override;
  STDMETHODIMP put_Balance(LONG lBalance) override;
  STDMETHODIMP get_Balance(LONG* plBalance) override;

  // ---- IVideoWindow, IBasicVideo, IBasicVideo2: handed to the video renderer ----
#define ZEL_DECLARE_FORWARDED(Iface, Method, Params, Args) STDMETHODIMP Method Params override;
  ZEL_VIDEO_WINDOW_METHODS(ZEL_DECLARE_FORWARDED)
  ZEL_BASIC_VIDEO_METHODS(ZEL_DECLARE_FORWARDED)
#undef ZEL_DECLARE_FORWARDED

 protected:
  ~FilterGraph() override;

 private:
  // ---- State (filter_graph_control.cpp); all with graphLock_ held ----
  HRESULT PauseLocked();
  HRESULT RunLocked(REFERENCE_TIME start);
  HRESULT StopLocked();
  // Clock time for stream time: the sync source's, or the platform clock without one.
  REFERENCE_TIME ReferenceNowLocked();
  void LogLine(const std::string& line) { log_.Write(line); }

  // ---- Seeking (filter_graph_seeking.cpp) ----
  FilterRefs SeekersLocked();
  // Runs change (a seek or a rate change, after which the sources deliver a new segment) with
  // stream time starting over; its result, or the failure of pausing or running again.
  HRESULT InNewSegmentLocked(const std::function<HRESULT()>& change);
  LONGLONG CurrentPositionLocked();
  // Media time <-> the current time format (through the seekers when they differ).
  HRESULT ToMediaTime(LONGLONG value, LONGLONG* mediaTime);
  HRESULT FromMediaTime(LONGLONG mediaTime, LONGLONG* value);

  // ---- Persistence (filter_graph_persist.cpp); with graphLock_ held ----
  HRESULT DescribeLocked(GraphFileDescription* description);

  // ---- Graph building (filter_graph_build.cpp); with graphLock_ held ----
  HRESULT AddSourceLocked(LPCWSTR file, LPCWSTR filterName, IBaseFilter** ppFilter);
  HRESULT RenderLocked(IPin* pin, bool existingRenderersOnly);

  // ---- Renderer forwarding (filter_graph_renderers.cpp) ----
  template <class I, class Fn>
  HRESULT ForwardToFirst(Fn fn);

  std::recursive_mutex graphLock_;
  FilterList filters_;                           // guarded by graphLock_
  FILTER_STATE state_ = State_Stopped;           // guarded by graphLock_
  ATL::CComPtr<IReferenceClock> syncSource_;     // guarded by graphLock_
  bool syncSourceChosen_ = false;                // the application chose the clock (SetSyncSource,
                                                 // also with null, or SetDefaultSyncSource)
  REFERENCE_TIME streamStart_ = 0;               // clock time of stream time 0 while running
  REFERENCE_TIME pausedStreamTime_ = 0;          // stream time reached when paused
  std::atomic<bool> aborted_{false};

  // Seeking state, guarded by graphLock_.
  GUID timeFormat_ = TIME_FORMAT_MEDIA_TIME;
  double rate_ = 1.0;
  LONGLONG positionBase_ = 0;                    // media time at positionClock_
  REFERENCE_TIME positionClock_ = 0;             // clock time positionBase_ refers to (running)
  LONGLONG stopPosition_ = 0;                    // the graph's own stop position (no seekers)

  // Audio state, guarded by graphLock_.
  LONG volume_ = 0;
  LONG balance_ = 0;

  GraphEventQueue events_;  // own lock
  GraphLog log_;            // own lock
};

}  // namespace zel_platform
