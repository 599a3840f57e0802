// control/dshow.h — the media runtime part of the control surface: post events into a graph
// manager as a filter would, see how many graph managers are alive, bound the decoders' threads,
// and put monikers of one's own into any device category.
//
// Implemented in platform/control/dshow.cpp on top of platform/dshow. Any thread may call
// these. The graph manager's log is not exposed here: it is a real file, read it from disk.
#pragma once

#include <windef.h>
#include <unknwn.h>

#include <functional>
#include <string>

#ifndef ZEL_CONTROL_API
#define ZEL_CONTROL_API __attribute__((visibility("default")))
#endif

namespace zel_control {

// Posts an event into the graph's queue through its IMediaEventSink, exactly as a filter does
// (default handling applies: an EC_COMPLETE waits for the graph's renderers). `graph` is any
// interface of a graph manager. E_NOINTERFACE when it is not one.
ZEL_CONTROL_API HRESULT PostGraphEvent(IUnknown* graph, LONG code, LONG_PTR param1, LONG_PTR param2);
// Events waiting in the graph's queue; -1 when `graph` is not one of the platform's managers.
ZEL_CONTROL_API long PendingGraphEvents(IUnknown* graph);
// Graph managers (CLSID_FilterGraph objects) alive right now.
ZEL_CONTROL_API long LiveFilterGraphCount();
// Called after every Run, Pause and Stop of any graph manager has returned (through
// IMediaControl or IMediaFilter), on the thread that asked for it and with no lock of the graph
// held, with the graph's identity and its state then (State_Stopped 0, State_Paused 1,
// State_Running 2): a test puts another thread's step between two steps of the application
// there. Null removes it. Setting waits until calls of the hook before have returned, so it
// must not be set from inside the hook.
using GraphStateHook = std::function<void(IUnknown* graph, int state)>;
ZEL_CONTROL_API void SetGraphStateHook(GraphStateHook hook);
// Whether the "AVI Mux" inputs answer IAMStreamControl (true, as on a real system): false
// stands for a multiplexer without stream control, for the graphs that must do without it.
ZEL_CONTROL_API void SetAviMuxStreamControl(bool offered);

// Threads the video decoder may use per stream from its next start on: a positive n fixes the
// bound (1 for a test that needs frames made on one thread), 0 goes back to the default (the
// cores, or ZEL_DECODER_THREADS). DecoderThreadLimit answers the bound in force.
ZEL_CONTROL_API void SetDecoderThreadLimit(int n);
ZEL_CONTROL_API int DecoderThreadLimit();

// Whether the AVI splitters read uncompressed video frames straight from the file into their
// samples by the file's index (true, the default), or through the demuxer's packets like every
// other stream (false: the way to compare the two). Taken by each stream as it opens.
ZEL_CONTROL_API void SetSplitterDirectFrameReads(bool on);
// Frames the splitters of this process have read that way so far.
ZEL_CONTROL_API long long SplitterFramesReadDirect();

// The shortest backing-file duration, in seconds, the stream buffer configuration accepts
// (15 by default); a shorter one is refused with E_INVALIDARG.
ZEL_CONTROL_API void SetStreamBufferMinimumSeconds(unsigned long seconds);
// While set, the stream buffer sink's LockProfile, or its CreateRecorder, fails with E_FAIL.
ZEL_CONTROL_API void SetStreamBufferFailures(bool lockFails, bool recorderFails);
// While holdStarted is set, a stream buffer recording's status does not read "started"; while
// fail is set, it reads stopped with the result E_FAIL.
ZEL_CONTROL_API void SetStreamBufferRecordingStatus(bool holdStarted, bool fail);
// While set, every stream buffer recording stops copying (so the ring can overtake it).
ZEL_CONTROL_API void SetStreamBufferRecordingsPaused(bool paused);

// A moniker a test puts into a device category, listed after the category's own filters and
// devices by the system device enumerator until it is unregistered.
struct CategoryMoniker {
  std::wstring friendlyName;
  bool hasClsid = false;  // false: the property bag has no "CLSID"
  CLSID clsid = GUID_NULL;
  std::wstring devicePath;  // empty: no "DevicePath"
  // Creates the filter the moniker binds to; null: CoCreateInstance of clsid.
  std::function<HRESULT(REFIID riid, void** ppv)> bind;
  bool failingPropertyBag = false;  // true: BindToStorage fails
};
// The cookie that removes the moniker again.
ZEL_CONTROL_API int RegisterCategoryMoniker(REFCLSID category, CategoryMoniker moniker);
ZEL_CONTROL_API void UnregisterCategoryMoniker(int cookie);

}  // namespace zel_control
