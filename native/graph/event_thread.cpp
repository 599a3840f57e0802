#include "graph/event_thread.h"

#include <memory>
#include <vector>

#include "bridge/handles.h"
#include "bridge/jni_helpers.h"
#include "graph/debug.h"
#include "graph/filtergraph.h"

namespace {

constexpr DWORD kEventPassMs = 100;
constexpr DWORD kTeardownWaitMs = 120;
constexpr DWORD kExportSettleMs = 4000;
// The graph events the library sends of its own for an export.
constexpr int kEventExportDone = 104;
constexpr int kEventExportStopped = 105;

}  // namespace

void SendCallbackEvent(jlong handle, const int record[4]) {
  jclass cls = EnvironmentClass();
  jmethodID callback = CallbackMethod();
  if (cls == nullptr || callback == nullptr) return;
  JNIEnv* env = nullptr;
  bool attached = false;
  if (GetEnvForThread(&env, &attached) != JNI_OK) {
    DebugLine("zel: could not attach to JVM");
    return;
  }
  // JNI forbids most calls while an exception is pending, so the event is dropped and the
  // exception stays for the caller.
  if (!env->ExceptionCheck()) {
    jintArray array = env->NewIntArray(4);
    if (array != nullptr) {
      jint copy[4] = {record[0], record[1], record[2], record[3]};
      env->SetIntArrayRegion(array, 0, 4, copy);
      env->CallStaticVoidMethod(cls, callback, handle, array);
      if (env->ExceptionCheck()) env->ExceptionClear();  // a listener's exception ends here
      env->DeleteLocalRef(array);
    } else {
      env->ExceptionClear();
    }
  }
  if (attached) DetachThreadFromJvm();
}

void CDSFiltergraph::notifyJava(const CallbackEvent& event) {
  if (!graphReady.load()) return;
  const int record[4] = {event.kind, event.code, event.a, event.b};
  SendCallbackEvent(ToHandle(this), record);
}

void CDSFiltergraph::postMouseEvent(int code, int x, int y) {
  CallbackEvent record;
  {
    std::lock_guard<std::mutex> hold(callbackEventLock);
    callbackEvent = {20, code, x, y};
    record = callbackEvent;
  }
  notifyJava(record);
}

CallbackEvent CDSFiltergraph::graphEventRecord(int code) {
  std::lock_guard<std::mutex> hold(callbackEventLock);
  callbackEvent.kind = 0;
  callbackEvent.code = code;
  return callbackEvent;
}

int CDSFiltergraph::startGraph() {
  graphReady = true;
  newFrame = false;
  // A graph that does not run says so (the rate of 1.0 is never refused).
  const int started = noAutoRun ? 0 : play(1.0f);
  if (kind == kGraphMovie || kind == kGraphCapture || kind == kGraphStreamBuffer) startEventThread();
  return started < 0 ? started : 0;
}

int CDSFiltergraph::startEventThread() {
  // A second start while a thread runs starts no second thread.
  if (eventState != nullptr && eventState->run.load()) return 0;
  eventThreadRun = true;
  auto state = std::make_shared<EventThreadState>(this, ToHandle(this));
  // Carries a counted reference through the raw thread parameter. The new thread deletes this box;
  // if no thread starts, it is deleted here.
  auto* param = new std::shared_ptr<EventThreadState>(state);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, &CDSFiltergraph::EventThreadProc, param, 0, &id);
  if (thread == nullptr) {
    delete param;
    return 0;
  }
  if (eventThread != nullptr) CloseHandle(eventThread);
  eventThread = thread;
  eventThreadId = id;
  state->threadId = id;
  eventState = state;
  return 0;
}

DWORD WINAPI CDSFiltergraph::EventThreadProc(LPVOID param) {
  std::shared_ptr<EventThreadState> state = *static_cast<std::shared_ptr<EventThreadState>*>(param);
  delete static_cast<std::shared_ptr<EventThreadState>*>(param);
  // The end of an export rebuilds the playback graph from this thread, which creates filters.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::vector<CallbackEvent> toSend;
  auto send = [&state](const CallbackEvent& e) {
    if (!state->run.load()) return;
    const int record[4] = {e.kind, e.code, e.a, e.b};
    SendCallbackEvent(state->handle, record);
  };
  while (state->run.load()) {
    bool exportCompleted = false;
    {
      std::lock_guard<std::mutex> pass(state->passLock);
      if (state->graph == nullptr) break;
      exportCompleted = state->graph->handleGraphEvents(&toSend);
    }
    for (const CallbackEvent& e : toSend) send(e);
    toSend.clear();
    if (exportCompleted) {
      DebugLine("export done");
      // The file is complete; the writer's graph is left running a while before it stops.
      // Teardown cuts the wait short.
      if (state->wake != nullptr) {
        WaitForSingleObject(state->wake, kExportSettleMs);
      } else {
        Sleep(kExportSettleMs);
      }
      // 105 tells Java that the graph plays its file again: the playback graph is back before
      // it is sent, so a listener that plays, seeks or takes the sink away on 105 does not
      // race the restore.
      CallbackEvent stopped;
      {
        std::lock_guard<std::mutex> pass(state->passLock);
        if (state->graph == nullptr) break;
        stopped = state->graph->stopCompletedExport();
        state->graph->restoreCompletedExport();
      }
      send(stopped);
    }
    // Teardown sets `wake`; without the event (it could not be made) the pause is a plain one.
    if (!state->run.load()) break;
    if (state->wake != nullptr)
      WaitForSingleObject(state->wake, kEventPassMs);
    else
      Sleep(kEventPassMs);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

CallbackEvent CDSFiltergraph::stopCompletedExport() {
  if (mediaControl != nullptr) mediaControl->Stop();
  return graphEventRecord(kEventExportStopped);
}

void CDSFiltergraph::restoreCompletedExport() { restoreAfterClaimedExport(); }

bool CDSFiltergraph::claimExport() {
  bool running = true;
  if (!exporting.compare_exchange_strong(running, false)) return false;
  exportFinishing = true;
  return true;
}

HRESULT CDSFiltergraph::restoreAfterClaimedExport() {
  HRESULT hr = E_POINTER;
  if (graphBuilder != nullptr) {
    graphBuilder->SetDefaultSyncSource();
    hr = RestoreGraphAfterExport(this, graphBuilder);
  }
  setTime(0);
  if (mediaControl != nullptr) mediaControl->Pause();
  playState = kPaused;
  rate = 0.0f;
  // What the export and the restore put into the queue belongs to neither Java nor playback.
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  while (mediaEvent != nullptr && SUCCEEDED(mediaEvent->GetEvent(&code, &param1, &param2, 0))) {
    mediaEvent->FreeEventParams(code, param1, param2);
  }
  exportFinished();
  return hr;
}

CDSFiltergraph::ExportPass CDSFiltergraph::pollExportCompletion() {
  LONG code = 0;
  mediaEvent->WaitForCompletion(static_cast<LONG>(kEventPassMs), &code);
  bool complete = code != 0;
  if (!complete && windowsMediaSource) {
    // A Windows Media source may never signal the end; its position does.
    const int duration = getDuration();
    complete = duration > 0 && getTime() == duration;
  }
  if (!complete || !claimExport()) return ExportPass::kNone;
  return ExportPass::kCompleted;
}

HRESULT CDSFiltergraph::seekToStart() {
  if (isPlaySelection()) {
    if (mediaPosition == nullptr) return E_POINTER;
    // Milliseconds become seconds: 2500 gives 2.5.
    return mediaPosition->put_CurrentPosition(selectionStartMs() / 1000.0);
  }
  if (mediaSeeking == nullptr) return E_POINTER;
  LONGLONG start = 0;
  return mediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

void CDSFiltergraph::standAtStart() {
  // Paused first: a graph that is still running when it is moved to the start would run on from
  // there. Paused at the start it shows the first frame and waits for the next play.
  if (mediaControl != nullptr && SUCCEEDED(mediaControl->Pause())) {
    playState = kPaused;
    rate = 0.0f;
  }
  seekToStart();
}

CDSFiltergraph::SinkRewiring::SinkRewiring(CDSFiltergraph* graph) : graph_(graph), rewiring_(graph->rewiringLock) {
  ++graph_->eventPassHolds;
  // A pass that began before the count went up ends before the rewiring starts; every later
  // one finds the count under the same lock.
  std::shared_ptr<EventThreadState> state = graph_->eventState;
  if (state != nullptr) {
    std::lock_guard<std::mutex> pass(state->passLock);
  }
}

CDSFiltergraph::SinkRewiring::~SinkRewiring() { --graph_->eventPassHolds; }

bool CDSFiltergraph::handleGraphEvents(std::vector<CallbackEvent>* toSend) {
  if (mediaEvent == nullptr || !graphReady.load() || exportFinishing.load() || eventPassHolds.load() > 0) {
    return false;
  }
  if (exporting.load()) {
    if (pollExportCompletion() != ExportPass::kCompleted) return false;
    toSend->push_back(graphEventRecord(kEventExportDone));
    return true;
  }
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  while (eventThreadRun.load() && SUCCEEDED(mediaEvent->GetEvent(&code, &param1, &param2, 0))) {
    if (code == EC_COMPLETE && kind == kGraphMovie) {
      if (looping.load()) {
        if (FAILED(seekToStart())) {
          if (mediaControl == nullptr || FAILED(mediaControl->Stop()) || FAILED(mediaControl->Run())) {
            mediaEvent->FreeEventParams(code, param1, param2);
            return false;
          }
        }
        toSend->push_back(graphEventRecord(255));
        mediaEvent->FreeEventParams(code, param1, param2);
        return false;  // further queued events wait for the next pass
      }
      if (isRecue()) standAtStart();
    } else if (code == EC_DEVICE_LOST) {
      onDeviceLost(reinterpret_cast<IUnknown*>(param1), static_cast<int>(param2));
    }
    toSend->push_back(graphEventRecord(static_cast<int>(code)));
    mediaEvent->FreeEventParams(code, param1, param2);
  }
  return false;
}

void CDSFiltergraph::stopEventThread() {
  std::shared_ptr<EventThreadState> state = std::move(eventState);
  if (state != nullptr) {
    state->run = false;
    if (state->wake != nullptr) SetEvent(state->wake);
    {
      // Waits for a pass in progress; a pass makes no call into Java, so this is short.
      std::lock_guard<std::mutex> pass(state->passLock);
      state->graph = nullptr;
    }
  }
  if (eventThread != nullptr) {
    DebugLine("stopping event thread");
    // Not from the event thread itself (a listener tearing its graph down): it would wait for
    // its own end. Otherwise the thread leaves within a pass, unless it is inside a call into
    // Java; then it ends by itself later and touches nothing of this graph. Woken above, it
    // leaves within milliseconds; the time-out only bounds a call into Java.
    if (GetCurrentThreadId() != eventThreadId) WaitForSingleObject(eventThread, kTeardownWaitMs);
    CloseHandle(eventThread);
    eventThread = nullptr;
  }
}
