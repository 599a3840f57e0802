#include "graph/filtergraph.h"

#include <strsafe.h>

#include <atomic>
#include <mutex>
#include <set>
#include <cwchar>

#include "bridge/handles.h"
#include "bridge/jni_helpers.h"
#include "graph/debug.h"
#include "graph/event_thread.h"
#include "output/ddraw_overlay.h"
#include "output/jawt_bridge.h"
#include "output/mouse_hook.h"
#include "output/sample_grabber_callback.h"
#include "output/vmr_mixer.h"
#include "output/wm_server.h"

namespace {

// Process-wide values of the graph core; written by Java threads.
std::atomic<int> initializedGraphCount{0};
// Borrowed pointer: the constructor sets it, and the destructor clears it if it still names that
// graph.
std::atomic<CDSFiltergraph*> lastCreatedGraph{nullptr};
std::atomic<int> lastInitFlags{0};
// The one Running Object Table registration: a later one replaces it (without revoking the
// earlier), and the teardown of any graph revokes the one it names.
std::atomic<DWORD> rotCookie{0};

// Takes the pointer by reference so that the member itself becomes null, which makes a second call
// do nothing.
template <typename T>
void ReleaseInterface(T*& p) {
  if (p != nullptr) {
    p->Release();
    p = nullptr;
  }
}

}  // namespace

int InitializedGraphCount() { return initializedGraphCount.load(); }

void AddInitializedGraph(int delta) {
  int current = initializedGraphCount.load();
  // A failed exchange reloads `current`, so the clamp is worked out again from the fresh count.
  // With a count of 1 and a delta of -2 the sum is -1 and 0 is stored.
  while (!initializedGraphCount.compare_exchange_weak(current, current + delta < 0 ? 0 : current + delta)) {
  }
}

// Held while a mouse event is reported to lastCreatedGraph and while a graph stops being it,
// so the hook's thread never reports to a graph being deleted. Recursive: the report's Java
// call may delete the graph on the same thread.
std::recursive_mutex lastCreatedLock;

CDSFiltergraph* LastCreatedGraph() { return lastCreatedGraph.load(); }

namespace {
// Every graph object alive, so that a number Java names (a component's name) is used only when
// it is one. liveGraphsLock guards the set and is held for an insertion, a removal or a lookup.
std::mutex liveGraphsLock;
std::set<const CDSFiltergraph*>& LiveGraphs() {
  static auto* graphs = new std::set<const CDSFiltergraph*>();  // never destroyed: graphs may outlive exit
  return *graphs;
}
}  // namespace

CDSFiltergraph* LiveGraphAt(INT_PTR address) {
  auto* graph = reinterpret_cast<CDSFiltergraph*>(address);
  std::lock_guard<std::mutex> hold(liveGraphsLock);
  return LiveGraphs().count(graph) != 0 ? graph : nullptr;
}

void PostMouseEventToLastGraph(int code, int x, int y) {
  std::lock_guard<std::recursive_mutex> hold(lastCreatedLock);
  CDSFiltergraph* graph = lastCreatedGraph.load();
  if (graph != nullptr) graph->postMouseEvent(code, x, y);
}
int LastInitFlags() { return lastInitFlags.load(); }
void SetLastInitFlags(int flags) { lastInitFlags.store(flags); }

CDSFiltergraph::CDSFiltergraph() {
  InitializeCriticalSection(&graphLock);
  lastCreatedGraph.store(this);
  std::lock_guard<std::mutex> hold(liveGraphsLock);
  LiveGraphs().insert(this);
}

CDSFiltergraph::~CDSFiltergraph() {
  // A deleted graph must not stay the target of the mouse hook.
  {
    std::lock_guard<std::recursive_mutex> hold(lastCreatedLock);
    CDSFiltergraph* expected = this;
    lastCreatedGraph.compare_exchange_strong(expected, nullptr);
  }
  {
    std::lock_guard<std::mutex> hold(liveGraphsLock);
    LiveGraphs().erase(this);
  }
  if (eventState != nullptr || eventThread != nullptr) stopEventThread();
  if (videoCallback != nullptr) {
    ClearCurrentVideoCallback(videoCallback);
    delete videoCallback;
  }
  delete audioCallback;
  delete ddrawOverlay;  // deleted without a teardown
  delete vmrMixer;
  if (logFile != INVALID_HANDLE_VALUE) CloseHandle(logFile);
  DeleteCriticalSection(&graphLock);
}

HRESULT CDSFiltergraph::createGraphBuilder() {
  HRESULT hr = CoInitialize(nullptr);
  if (FAILED(hr)) return hr;
  if (comInitialisations == 0 || comThread == GetCurrentThreadId()) {
    comThread = GetCurrentThreadId();
    ++comInitialisations;
  }
  graphBuilder.Release();
  return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                          IID_IGraphBuilder, reinterpret_cast<void**>(&graphBuilder));
}

// The bits act independently: flags of 17 (16 + 1) open the log and turn debugging on. The result
// speaks only for the log, so it is S_OK when the log bit is clear.
HRESULT CDSFiltergraph::applyInitFlags(int flags) {
  HRESULT hr = S_OK;
  if ((flags & kInitLog) != 0) {
    if (logFile != INVALID_HANDLE_VALUE) CloseHandle(logFile);
    logFile = CreateFileA("zel_log.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // An unwritable log gives the graph manager an invalid handle; initialisation goes on.
    hr = graphBuilder != nullptr ? graphBuilder->SetLogFile(reinterpret_cast<DWORD_PTR>(logFile)) : E_POINTER;
  }
  debugEnabled = flags & kInitDebug;
  SetDebugLevel(flags & kInitDebug);
  return hr;
}

// A missing interface is printed and its pointer stays unset, but the remaining queries still run.
// The result is that of the IMediaEvent query alone, so success does not prove that the other
// three exist.
HRESULT CDSFiltergraph::createControlInterfaces() {
  if (graphBuilder == nullptr) return E_POINTER;
  HRESULT hr = graphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mediaControl));
  if (FAILED(hr)) AlwaysPrint("Failed to create media control.");
  hr = graphBuilder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&mediaSeeking));
  if (FAILED(hr)) AlwaysPrint("Failed to create media seeking.");
  hr = graphBuilder->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&mediaPosition));
  if (FAILED(hr)) AlwaysPrint("Failed to create media position.");
  hr = graphBuilder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&mediaEvent));
  if (FAILED(hr)) AlwaysPrint("Failed to create media event.");
  return hr;
}

HRESULT CDSFiltergraph::addGraphToRot() {
  if (graphBuilder == nullptr) return E_POINTER;
  DWORD cookie = 0;
  HRESULT hr = AddGraphToRot(graphBuilder, &cookie);
  // Stored only on success, so a failed registration leaves the earlier cookie to be revoked.
  if (SUCCEEDED(hr)) rotCookie.store(cookie);
  return hr;
}

// ---- base virtual operations ----

bool CDSFiltergraph::allocateCaptureFile(const WCHAR* path, int size) {
  if (captureBuilder == nullptr) return false;
  HRESULT hr = captureBuilder->AllocCapFile(path, static_cast<DWORDLONG>(static_cast<LONGLONG>(size)));
  if (SUCCEEDED(hr)) {
    StringCchCopyW(captureFileName, MAX_PATH, path);  // a longer path is cut to the buffer
    return true;
  }
  StringCchCopyW(captureFileName, MAX_PATH, L"none");
  return false;
}

bool CDSFiltergraph::saveCaptureFile() { return false; }

// Called by teardown while graphBuilder and captureBuilder still exist but after the control
// interfaces are gone, so an override must not expect mediaControl.
void CDSFiltergraph::closeSubclassInstance() {}

bool CDSFiltergraph::getMovieInfo(jlong* /*info*/, jsize /*length*/) { return false; }

bool CDSFiltergraph::onDeviceLost(IUnknown* /*device*/, int available) {
  if (available != 0) {
    lastErrorCode = kStatusDeviceBack;
  } else {
    lastErrorCode = kStatusDeviceLost;
    if (mediaControl != nullptr) mediaControl->Stop();
  }
  return false;
}

// Positions are in 100-ns units, so 15,000,000 becomes 1500 ms. A result of 0 can mean the start
// or that no position could be read.
int CDSFiltergraph::getTime() {
  if (mediaSeeking == nullptr) return 0;
  LONGLONG current = 0;
  LONGLONG stop = 0;
  if (FAILED(mediaSeeking->GetPositions(&current, &stop))) return 0;
  return static_cast<int>(UnitsToMs(current));
}

void CDSFiltergraph::setTime(int ms) {
  if (kind != kGraphMovie && kind != kGraphDvd && kind != kGraphGraph) return;
  if (mediaControl == nullptr || mediaSeeking == nullptr) return;
  LONGLONG target = MsToUnits(ms);
  OAFilterState state = State_Stopped;
  // Waits up to 100 ms for a pending transition, so that the state from before the seek decides
  // what follows.
  mediaControl->GetState(100, &state);
  mediaSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  if (state == State_Stopped) {
    // A stopped graph ends paused on the new position.
    mediaControl->Pause();
    // Pause may return before the filters have finished the transition, hence the wait without a
    // limit before stopping.
    mediaControl->GetState(INFINITE, &state);
    mediaControl->Stop();
    mediaControl->Pause();
  }
}

int CDSFiltergraph::play(float newRate) {
  if (mediaControl == nullptr) return kTransportFault;
  if (newRate == 0.0f) {
    if (FAILED(mediaControl->Pause())) return kTransportFault;
    playState = kPaused;
    rate = 0.0f;
  } else {
    if (FAILED(mediaControl->Run())) return kTransportFault;
    playState = kRunning;
    rate = newRate;
  }
  return 0;
}

float CDSFiltergraph::getFrameRate() {
  int n = msPerFrame > 0 ? msPerFrame : framesLastSecond;
  if (n <= 0) return 25.0f;
  // Whole milliseconds lose the fraction, so common intervals map to their nominal rates: 33 gives
  // 30 instead of 30.3, and 24 fps (41.67 ms) may appear as 41 or 42. Others are divided out: 50
  // gives 20.
  switch (n) {
    case 33:
      return 30.0f;
    case 34:
      return 29.97f;
    case 40:
      return 25.0f;
    case 41:
    case 42:
      return 24.0f;
    default:
      return 1000.0f / static_cast<float>(n);
  }
}

int CDSFiltergraph::toggleRecording() { return 0; }

INT_PTR CDSFiltergraph::getNativeDevicePointer(int /*which*/) { return -1; }

// ---- transport ----

void CDSFiltergraph::stopGraph() {
  if (mediaControl != nullptr) mediaControl->Stop();
  playState = kStopped;
}

float CDSFiltergraph::getRate() const { return playState == kRunning ? rate.load() : 0.0f; }

int CDSFiltergraph::getDuration() {
  if (mediaSeeking == nullptr) return 0;
  // An unsupported format is reported as S_FALSE, which SUCCEEDED would accept.
  if (mediaSeeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME) != S_OK) return 0;
  if (FAILED(mediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME))) return 0;
  LONGLONG duration = 0;
  if (FAILED(mediaSeeking->GetDuration(&duration))) return 0;
  return static_cast<int>(UnitsToMs(duration));
}

// ---- teardown ----

void CDSFiltergraph::teardown() {
  EnterCriticalSection(&graphLock);
  eventThreadRun = false;
  graphReady = false;
  stopEventThread();

  if (mediaControl != nullptr) mediaControl->Stop();
  RevokeGraphFromRot();

  DebugLine("Releasing control interfaces");
  ReleaseInterface(mediaControl);
  ReleaseInterface(mediaEvent);
  ReleaseInterface(mediaPosition);
  ReleaseInterface(mediaSeeking);
  ReleaseInterface(basicAudio);

  if (paintMode && ddrawOverlay != nullptr) {
    DebugLine("Releasing DirectDraw");
    ddrawOverlay->release();
    delete ddrawOverlay;
    ddrawOverlay = nullptr;
  }

  if (vmr9Mode && vmrMixer != nullptr) {
    vmrMixer->CloseVMR();
    RemoveMouseHook();  // process-wide: whichever graph installed it
  }
  if (mouseEvents && CurrentMouseHook() != nullptr) {
    DebugLine("Releasing mouse hook");
    ClearMouseHook();
  }

  if (jawtSurface != nullptr) {
    DebugLine("Releasing JAWT");
    // The surface's lock and information were given back when the window was read.
    if (!keepJawtSurface) FreeJawtSurface(static_cast<JAWT_DrawingSurface*>(jawtSurface));
    jawtSurface = nullptr;
    jawtSurfaceInfo = nullptr;
    jawtPlatformInfo = nullptr;
  }

  audioSourcePin.Release();

  if (videoGrabber != nullptr) {
    DebugLine("Closing zel sink");
    grabberInPin.Release();
    grabberOutPin.Release();
    DebugLine("Releasing callback");
    // Only this graph's own callback: another graph playing at once keeps its frames.
    if (videoCallback != nullptr) {
      videoGrabber->SetCallback(nullptr, 0);
      videoGrabber->SetBufferSamples(FALSE);
      ClearCurrentVideoCallback(videoCallback);
      delete videoCallback;
      videoCallback = nullptr;
    }
    videoGrabber.Release();
    grabberFilter.Release();
    deleteFrameBitmaps();
  }

  if (nullRenderer != nullptr) {
    nullRendererPin.Release();
    nullRenderer.Release();
  }

  if (videoWindow != nullptr) {
    videoWindow->put_WindowState(SW_HIDE);
    videoWindow->put_Owner(0);
    ReleaseInterface(videoWindow);
  }

  keptRenderer.Release();

  // The network server goes with the graph that made it; its writer leaves this graph.
  CloseWMServer(this);
  if (graphBuilder != nullptr) {
    CComPtr<IBaseFilter> asfWriter;
    if (SUCCEEDED(graphBuilder->FindFilterByName(L"WM ASF Writer", &asfWriter)) && asfWriter != nullptr) {
      graphBuilder->RemoveFilter(asfWriter);
    }
  }
  sinkFilters.clear();

  DebugLine("Closing subclass instance");
  closeSubclassInstance();

  ReleaseInterface(videoUpstream);
  ReleaseInterface(audioUpstream);

  if (audioGrabber != nullptr) {
    audioGrabber->SetBufferSamples(FALSE);
    audioGrabber->SetCallback(nullptr, 0);
    audioSampleReady = true;  // wakes a reader waiting for a sample
    std::lock_guard<std::mutex> hold(audioGrabberLock);  // a reader takes its own reference
    ReleaseInterface(audioGrabber);
  }
  audioGrabberFilter.Release();

  DebugLine("Releasing GraphBuilder");
  graphBuilder.Release();
  ReleaseInterface(captureBuilder);
  if (logFile != INVALID_HANDLE_VALUE) {
    CloseHandle(logFile);
    logFile = INVALID_HANDLE_VALUE;
  }

  if (comInitialisations > 0 && comThread == GetCurrentThreadId()) {
    --comInitialisations;
    CoUninitialize();
  }
  DebugLine("COM uninitialized");
  LeaveCriticalSection(&graphLock);
}

// ---- Running Object Table ----

HRESULT AddGraphToRot(IUnknown* graph, DWORD* registration) {
  IRunningObjectTable* rot = nullptr;
  if (FAILED(GetRunningObjectTable(0, &rot))) return E_FAIL;
  // The address in its full width, so two graphs never share an entry name.
  WCHAR name[128];
  StringCchPrintfW(name, 128, L"FilterGraph %0*llx pid %08x", static_cast<int>(sizeof(void*) * 2),
           static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(graph)), static_cast<unsigned>(GetCurrentProcessId()));
  IMoniker* moniker = nullptr;
  HRESULT hr = CreateItemMoniker(L"!", name, &moniker);
  if (SUCCEEDED(hr)) {
    hr = rot->Register(0, graph, moniker, registration);
    moniker->Release();
  }
  rot->Release();
  return hr;
}

void RemoveGraphFromRot(DWORD registration) {
  IRunningObjectTable* rot = nullptr;
  if (SUCCEEDED(GetRunningObjectTable(0, &rot))) {
    rot->Revoke(registration);
    rot->Release();
  }
}

void RevokeGraphFromRot() {
  DWORD cookie = rotCookie.load();
  // Zero means that no registration has been stored.
  if (cookie != 0) RemoveGraphFromRot(cookie);
}
