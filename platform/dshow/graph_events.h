// graph_events.h — the graph manager's event queue: what filters post (IMediaEventSink::Notify)
// and what the application takes (IMediaEvent::GetEvent / WaitForCompletion).
//
// Owned by one FilterGraph. Filters post from any thread, streaming threads included; Notify
// never waits for anything but the queue's own short lock, so a filter may post while the
// graph's state-change lock is held by a thread that is waiting for that filter.
//
// Default handling: EC_COMPLETE is counted, not passed on, until every renderer counted at the
// last Run has sent it (a renderer is recognised by the sender in lParam2; one that sends twice
// counts once); then one EC_COMPLETE (first failure status or S_OK, 0) is queued. With no
// renderers a filter's EC_COMPLETE is passed on at once. CancelDefaultHandling(EC_COMPLETE)
// passes every EC_COMPLETE on as it came. No other code has default handling yet: the graph's
// own reactions to EC_REPAINT / EC_NEED_RESTART / EC_DISPLAY_CHANGED come with its worker
// thread, and until then CancelDefaultHandling answers E_INVALIDARG for them.
//
// Completion: EC_COMPLETE (as passed on), EC_USERABORT and EC_ERRORABORT latch a completion
// code that WaitForCompletion reports; Run clears it. WaitForCompletion needs a running graph
// and ends with VFW_E_WRONG_STATE when the graph stops while it waits.
//
// Event parameters: for EC_DEVICE_LOST the queue holds a reference on lParam1 (an IUnknown);
// for EC_OLE_EVENT it owns both BSTRs. FreeEventParams gives them back; events still queued
// when the graph goes away are freed with it.
//
// Locks: mutex_ serialises every change of the queue and of the event handle's signal, and
// guards the default-handling and counting state. The queue itself, the completion latch and
// the graph state are in addition changed only under WaitLock() (kernel/clock.h), which the
// waits hold while they test them; WaitLock() is taken inside mutex_, never the other way. Every
// such change notifies under the queue's address, the key its waits listen on.
#pragma once

#include <dshow.h>

#include <deque>
#include <mutex>
#include <set>

namespace zel_platform {

class GraphEventQueue {
 public:
  GraphEventQueue();
  ~GraphEventQueue();
  GraphEventQueue(const GraphEventQueue&) = delete;
  GraphEventQueue& operator=(const GraphEventQueue&) = delete;

  // ---- Filter side ----
  void Notify(LONG code, LONG_PTR param1, LONG_PTR param2);

  // ---- Graph side ----
  // Every entry into Running: completion counting starts over for `renderers` renderers.
  void OnRun(int renderers);
  void OnPause();
  void OnStop();

  // ---- Application side (IMediaEvent / IMediaEventEx) ----
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs);
  HRESULT WaitForCompletion(LONG timeoutMs, LONG* code);
  HRESULT CancelDefaultHandling(LONG code);
  HRESULT RestoreDefaultHandling(LONG code);
  static HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2);
  // Manual-reset event, signalled while the queue holds an event. Owned by the queue.
  HANDLE Handle() const { return signal_; }
  HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData);
  HRESULT SetNotifyFlags(LONG flags);
  LONG NotifyFlags() const;
  // Events waiting to be taken (for the control surface and tests).
  size_t Pending() const;

 private:
  struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
  };

  static bool HasDefaultHandling(LONG code);
  // Takes the parameters of an event into the queue's care (AddRef of interface parameters).
  static void AdoptParams(const Event& e);
  // With mutex_ held: queues e (or drops it while notification is off) and latches completion.
  void PassOnLocked(const Event& e);
  void HandleCompleteLocked(const Event& e);
  bool TryPop(Event* e);

  mutable std::mutex mutex_;
  HANDLE signal_ = nullptr;

  // Under mutex_ and WaitLock(): read by waiters under WaitLock() alone.
  std::deque<Event> events_;
  LONG completionCode_ = 0;  // 0: no completion since the last Run
  FILTER_STATE state_ = State_Stopped;

  // Under mutex_.
  std::set<LONG> cancelledDefaults_;
  int renderers_ = 0;
  std::set<LONG_PTR> completedRenderers_;
  int anonymousCompletions_ = 0;   // EC_COMPLETE without a sender
  HRESULT completionStatus_ = S_OK;
  bool completeSent_ = false;
  LONG notifyFlags_ = 0;
  OAHWND notifyWindow_ = 0;
  LONG notifyMessage_ = 0;
  LONG_PTR notifyInstance_ = 0;
};

}  // namespace zel_platform
