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
  std::vector<CallbackEvent> toSend;
  while (state->run.load()) {
    {
      std::lock_guard<std::mutex> pass(state->passLock);
      if (state->graph == nullptr) break;
      state->graph->handleGraphEvents(&toSend);
    }
    for (const CallbackEvent& e : toSend) {
      if (!state->run.load()) break;
      const int record[4] = {e.kind, e.code, e.a, e.b};
      SendCallbackEvent(state->handle, record);
    }
    toSend.clear();
    // Teardown sets `wake`; without the event (it could not be made) the pause is a plain one.
    if (!state->run.load()) break;
    if (state->wake != nullptr)
      WaitForSingleObject(state->wake, kEventPassMs);
    else
      Sleep(kEventPassMs);
  }
  return 0;
}

HRESULT CDSFiltergraph::seekToStart() {
  if (isPlaySelection()) {
    if (mediaPosition == nullptr) return E_POINTER;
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

void CDSFiltergraph::handleGraphEvents(std::vector<CallbackEvent>* toSend) {
  if (mediaEvent == nullptr || !graphReady.load()) return;
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  while (eventThreadRun.load() && SUCCEEDED(mediaEvent->GetEvent(&code, &param1, &param2, 0))) {
    if (code == EC_COMPLETE && kind == kGraphMovie) {
      if (looping.load()) {
        if (FAILED(seekToStart())) {
          if (mediaControl == nullptr || FAILED(mediaControl->Stop()) || FAILED(mediaControl->Run())) {
            mediaEvent->FreeEventParams(code, param1, param2);
            return;
          }
        }
        toSend->push_back(graphEventRecord(255));
        mediaEvent->FreeEventParams(code, param1, param2);
        return;  // further queued events wait for the next pass
      }
      if (isRecue()) standAtStart();
    } else if (code == EC_DEVICE_LOST) {
      onDeviceLost(reinterpret_cast<IUnknown*>(param1), static_cast<int>(param2));
    }
    toSend->push_back(graphEventRecord(static_cast<int>(code)));
    mediaEvent->FreeEventParams(code, param1, param2);
  }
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
