// The stream-buffer graph's recordings: content and reference recordings taken from the sink,
// the status thread that watches a reference recording's end, running the sink graph on its
// own, and the stream-buffer transport codes.
//
// The record control is shared by the toggle, the reference recording, teardown and the status
// thread, all under recordLock. The status thread takes a reference of its own on the control
// for each poll, so a control released meanwhile stays valid until the poll is done, and it
// leaves the control alone once it is no longer the graph's. Whoever ends the recordings or
// starts a new one first stops and joins the status thread, letting recordLock go while it
// waits (the thread takes it to poll).
#include "kinds/timeshift/stream_buffer_graph.h"

#include <jni.h>
#include <strsafe.h>

#include <cstdio>
#include <new>

#include "graph/debug.h"

namespace {

// TransportCommand codes of the stream-buffer kind.
constexpr int kTransportReferenceRecording = 256;
constexpr int kTransportSinkGraph = 512;

constexpr DWORD kStatusPollMs = 200;
// How long a reference recording may take to report that it started, on the platform clock,
// before the call gives up on it.
constexpr ULONGLONG kStartLimitMs = 10000;

constexpr WCHAR kDefaultRecordingName[] = L"recording.sbe";

template <typename T>
void ReleaseAndClear(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

// What the status thread is given: the graph and the event that ends it. The graph's teardown
// joins the thread before the object goes, and the joiner closes the event after the join.
struct StatusWatch {
  CDSStreamBufferGraph* graph;
  HANDLE stop;
};

DWORD WINAPI StatusThreadProc(LPVOID param) {
  const StatusWatch watch = *static_cast<StatusWatch*>(param);
  delete static_cast<StatusWatch*>(param);
  while (!watch.graph->pollRecordingStatus()) {
    if (WaitForSingleObject(watch.stop, kStatusPollMs) == WAIT_OBJECT_0) break;
  }
  return 0;
}

// With `hold` on the graph's recordLock: ends the status thread and waits for it to leave. The
// lock is let go while waiting and held again on return, when no status thread is left.
void JoinStatusThread(CDSStreamBufferGraph* graph, std::unique_lock<std::mutex>& hold) {
  while (graph->statusThread != nullptr) {
    HANDLE thread = graph->statusThread;
    HANDLE stop = graph->statusStop;
    graph->statusThread = nullptr;
    graph->statusStop = nullptr;
    hold.unlock();
    if (stop != nullptr) SetEvent(stop);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    if (stop != nullptr) CloseHandle(stop);
    hold.lock();
  }
}

// With recordLock held: the graph's recording let go (a finished one keeps its file).
void ReleaseRecording(CDSStreamBufferGraph* graph) {
  ReleaseAndClear(graph->contentRecorder);
  ReleaseAndClear(graph->recordControl);
}

}  // namespace

int CDSStreamBufferGraph::setupRecorder(const WCHAR* name) {
  // An empty name keeps the default.
  if (name == nullptr || name[0] == L'\0') return 0;
  // A name cut short would be another file: refused, the name in force stays.
  WCHAR whole[MAX_PATH];
  if (StringCchCopyW(whole, MAX_PATH, name) != S_OK) return -1;
  std::lock_guard<std::mutex> names(sbeGlobalsLock);
  StringCchCopyW(recordingName, MAX_PATH, whole);
  recordingNameSet = true;
  return 0;
}

// The name the next recording of this graph writes (the default unless setupRecorder named
// one), copied out so the engine is called without the lock.
static void RecordingNameFor(CDSStreamBufferGraph* graph, WCHAR* name) {
  std::lock_guard<std::mutex> names(sbeGlobalsLock);
  if (!graph->recordingNameSet) StringCchCopyW(recordingName, MAX_PATH, kDefaultRecordingName);
  StringCchCopyW(name, MAX_PATH, recordingName);
}

// With recordLock held: a new recorder of `type` from the locked sink into *recorder, and its
// record control into recordControl (the graph's earlier control let go). 0, or -502 / -503.
static int CreateRecording(CDSStreamBufferGraph* graph, DWORD type, IUnknown** recorder) {
  WCHAR name[MAX_PATH];
  RecordingNameFor(graph, name);
  if (*recorder == nullptr && graph->lockedSink != nullptr && graph->lockedSink->IsProfileLocked() == S_OK) {
    if (type == RECORDING_TYPE_CONTENT) AlwaysPrintW(name);
    if (FAILED(graph->lockedSink->CreateRecorder(name, type, recorder))) {
      *recorder = nullptr;
      DebugLine("SBE: cant create recorder");
      return graph->kSbeNoRecorder;
    }
  }
  ReleaseAndClear(graph->recordControl);
  if (*recorder == nullptr ||
      FAILED((*recorder)->QueryInterface(IID_IStreamBufferRecordControl, reinterpret_cast<void**>(&graph->recordControl)))) {
    graph->recordControl = nullptr;
    DebugLine("SBE: can not get record control");
    return graph->kSbeNoRecordControl;
  }
  return 0;
}

int CDSStreamBufferGraph::toggleRecording() {
  std::unique_lock<std::mutex> hold(recordLock);
  JoinStatusThread(this, hold);
  if (recordingState != kRecordingIdle) {
    // Ends a reference recording as well.
    if (recordControl != nullptr) recordControl->Stop(0);
    recordingState = kRecordingIdle;
    ReleaseRecording(this);
    return 0;
  }
  const int made = CreateRecording(this, RECORDING_TYPE_CONTENT, &contentRecorder);
  if (made != 0) return made;
  REFERENCE_TIME start = 0;
  if (FAILED(recordControl->Start(&start))) {
    ReleaseRecording(this);
    DebugLine("SBE: record failure");
    return -1;
  }
  recordingState = kRecordingContent;
  return 1;
}

int CDSStreamBufferGraph::startReferenceRecording(int startMs, int stopMs) {
  // -1 leaves the start or the stop out; the order counts only when both are given.
  if (startMs != -1 && stopMs != -1 && stopMs < startMs) return -1;
  // Without a start the recording would never begin, and no file would hold anything.
  if (startMs == -1) return -1;
  std::unique_lock<std::mutex> hold(recordLock);
  // A running recording keeps its control and its status thread: it is ended by the toggle.
  if (recordingState != kRecordingIdle) return -1;
  // The thread of a recording that ended by itself has left, or is about to.
  JoinStatusThread(this, hold);
  if (recordingState != kRecordingIdle) return -1;
  IUnknown* recorder = nullptr;
  const int made = CreateRecording(this, RECORDING_TYPE_REFERENCE, &recorder);
  if (made != 0) return made;
  char line[48];
  snprintf(line, sizeof line, "%i %i\n", startMs, stopMs);
  AlwaysPrint(line);

  REFERENCE_TIME start = MsToUnits(startMs);
  if (FAILED(recordControl->Start(&start))) {
    recorder->Release();
    ReleaseRecording(this);
    DebugLine("SBE: record failure");
    return -1;
  }
  // Until the recording says it started; one that stops or fails first, or that stays silent
  // past the limit, did not start.
  const ULONGLONG since = GetTickCount64();
  for (;;) {
    HRESULT result = S_OK;
    BOOL started = FALSE;
    BOOL stopped = FALSE;
    const HRESULT hr = recordControl->GetRecordingStatus(&result, &started, &stopped);
    if (SUCCEEDED(hr) && FAILED(result)) stopped = TRUE;
    if (SUCCEEDED(hr) && started && !stopped) break;
    if (stopped || GetTickCount64() - since >= kStartLimitMs) {
      recorder->Release();
      ReleaseRecording(this);
      DebugLine("SBE: record failure");
      return -1;
    }
    Sleep(kStatusPollMs);
  }
  DebugLine("reference recording started");
  recordingState = kRecordingReference;

  if (stopMs != -1) {
    recordControl->Stop(MsToUnits(stopMs));
    if (stopMs == 0) {
      // Ended now; the recording keeps its control until its copy is done, and the next
      // recording or teardown lets it go.
      recordingState = kRecordingIdle;
    } else {
      HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      auto* watch = stop != nullptr ? new (std::nothrow) StatusWatch{this, stop} : nullptr;
      HANDLE thread = watch != nullptr ? CreateThread(nullptr, 0, &StatusThreadProc, watch, 0, nullptr) : nullptr;
      if (thread == nullptr) {
        // Nobody would see the end: the recording stays until the toggle ends it.
        delete watch;
        if (stop != nullptr) CloseHandle(stop);
        DebugLine("SBE: no status thread");
      } else {
        statusThread = thread;
        statusStop = stop;
      }
    }
  }
  recorder->Release();  // the record control keeps the recording
  return 1;
}

bool CDSStreamBufferGraph::pollRecordingStatus() {
  IStreamBufferRecordControl* control = nullptr;
  {
    std::lock_guard<std::mutex> hold(recordLock);
    // Ended by the toggle or teardown: nothing left to watch.
    if (recordControl == nullptr || recordingState != kRecordingReference) return true;
    control = recordControl;
    control->AddRef();
  }
  HRESULT result = S_OK;
  BOOL started = FALSE;
  BOOL stopped = FALSE;
  const bool ended = SUCCEEDED(control->GetRecordingStatus(&result, &started, &stopped)) && stopped;
  if (ended) {
    std::lock_guard<std::mutex> hold(recordLock);
    // Still the graph's recording (the reference held above keeps its address from being
    // reused by another).
    if (recordControl == control) {
      recordingState = kRecordingIdle;
      ReleaseRecording(this);
      DebugLine("reference recording stopped");
      lastErrorCode = kSbeReferenceStopped;
    }
  }
  control->Release();
  return ended;
}

void CDSStreamBufferGraph::endRecordings() {
  std::unique_lock<std::mutex> hold(recordLock);
  JoinStatusThread(this, hold);
  if (recordingState != kRecordingIdle && recordControl != nullptr) recordControl->Stop(0);
  recordingState = kRecordingIdle;
  ReleaseRecording(this);
}

int CDSStreamBufferGraph::setSinkGraphRunning(const jint* args) {
  if (sinkControl == nullptr) return E_FAIL;
  if (args[0] != 0) return 0;
  // Only the capture side: the playback graph goes on as it is.
  const HRESULT hr = args[1] == 0 ? sinkControl->Stop() : sinkControl->Run();
  return FAILED(hr) ? E_FAIL : 0;
}

int CDSStreamBufferGraph::streamBufferTransport(int code, jint* args) {
  switch (code) {
    case kTransportReferenceRecording:
      return startReferenceRecording(args[0], args[1]);
    case kTransportSinkGraph:
      setSinkGraphRunning(args);
      return 0;
    default:
      return 0;
  }
}
