// event_thread.h — what a graph shares with its event thread.
//
// The event thread drains the graph manager's queue every 100 ms and hands each event to Java.
// It may still be inside a call into Java when the graph is torn down (a listener that waits
// for the Java monitor that releaseGraph holds), so the thread never touches the graph outside
// a pass, and a pass never calls into Java: it collects the events under passLock and sends
// them after releasing it. Teardown clears `run`, sets `wake` (the thread waits on it between
// passes, so it leaves at once instead of finishing its 100 ms), takes passLock (a pass without
// Java calls is short), clears `graph`, and the thread ends on its own with its share of this
// state.
#pragma once

#include <jni.h>
#include <windows.h>

#include <atomic>
#include <mutex>

class CDSFiltergraph;

struct EventThreadState {
  std::atomic<bool> run{true};  // cleared by teardown; also gates every send to Java
  std::mutex passLock;          // held for one pass; guards `graph`
  CDSFiltergraph* graph;        // null once the graph is torn down
  jlong handle;                 // the graph's handle as Java knows it
  DWORD threadId = 0;
  // Manual-reset, set once by teardown; the pause between passes waits on it. Owned here and
  // closed with the last reference, so a thread that outlives the graph still has it.
  HANDLE wake;

  EventThreadState(CDSFiltergraph* g, jlong h)
      : graph(g), handle(h), wake(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~EventThreadState() {
    if (wake != nullptr) CloseHandle(wake);
  }
  EventThreadState(const EventThreadState&) = delete;
  EventThreadState& operator=(const EventThreadState&) = delete;
};

// Sends one record to DSEnvironment.nativeCallback from any thread (attaching it when the VM
// does not know it, and detaching it again afterwards).
void SendCallbackEvent(jlong handle, const int record[4]);
