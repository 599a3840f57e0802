// graph_events.cpp — see graph_events.h.
#include "dshow/graph_events.h"

#include "kernel/clock.h"

namespace zel_platform {

namespace {

// How an event's parameters are owned while the event waits in the queue.
enum class ParamKind { kPlain, kUnknown, kBstr };

// The one place that says how each code's first parameter is owned. AdoptParams, PassOnLocked and
// FreeEventParams all go by it, so a new code with an owned parameter must be added here or in
// KindOfParam2.
ParamKind KindOfParam1(LONG code) {
  switch (code) {
    case EC_DEVICE_LOST: return ParamKind::kUnknown;
    case EC_OLE_EVENT: return ParamKind::kBstr;
    default: return ParamKind::kPlain;
  }
}

ParamKind KindOfParam2(LONG code) { return code == EC_OLE_EVENT ? ParamKind::kBstr : ParamKind::kPlain; }

void ReleaseParam(ParamKind kind, LONG_PTR value) {
  if (value == 0) return;
  if (kind == ParamKind::kUnknown) reinterpret_cast<IUnknown*>(value)->Release();
  if (kind == ParamKind::kBstr) SysFreeString(reinterpret_cast<BSTR>(value));
}

bool IsCompletionCode(LONG code) { return code == EC_COMPLETE || code == EC_USERABORT || code == EC_ERRORABORT; }

}  // namespace

// Manual reset, because the signal stands for "the queue holds an event" and must outlast the
// release of one waiting thread; TryPop resets it when the last event goes.
GraphEventQueue::GraphEventQueue() { signal_ = CreateEventW(nullptr, TRUE, FALSE, nullptr); }

GraphEventQueue::~GraphEventQueue() {
  for (const Event& e : events_) FreeEventParams(e.code, e.param1, e.param2);
  if (signal_ != nullptr) CloseHandle(signal_);
}

bool GraphEventQueue::HasDefaultHandling(LONG code) { return code == EC_COMPLETE; }

// Strings need nothing here: the poster hands them over, while an interface is merely lent and
// needs a reference of its own.
void GraphEventQueue::AdoptParams(const Event& e) {
  if (KindOfParam1(e.code) == ParamKind::kUnknown && e.param1 != 0) {
    reinterpret_cast<IUnknown*>(e.param1)->AddRef();
  }
}

void GraphEventQueue::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  std::lock_guard<std::mutex> lock(mutex_);
  Event e{code, param1, param2};
  // With the default cancelled, the event goes on unchanged, sender in param2 included.
  if (code == EC_COMPLETE && cancelledDefaults_.count(EC_COMPLETE) == 0) {
    HandleCompleteLocked(e);
    return;
  }
  PassOnLocked(e);
}

void GraphEventQueue::HandleCompleteLocked(const Event& e) {
  // With three renderers, completions from A, B and A again make a set of two, which is below
  // three; one without a sender then brings the sum to three and the event goes out. Completions
  // without a sender cannot be told apart, so each counts.
  if (renderers_ > 0) {
    if (completeSent_) return;
    if (e.param2 != 0) {
      completedRenderers_.insert(e.param2);
    } else {
      ++anonymousCompletions_;
    }
    if (FAILED(static_cast<HRESULT>(e.param1)) && SUCCEEDED(completionStatus_)) {
      completionStatus_ = static_cast<HRESULT>(e.param1);
    }
    if (static_cast<int>(completedRenderers_.size()) + anonymousCompletions_ < renderers_) return;
    // Further completions are swallowed until OnRun or OnStop clears this.
    completeSent_ = true;
    PassOnLocked(Event{EC_COMPLETE, completionStatus_, 0});
    return;
  }
  PassOnLocked(Event{EC_COMPLETE, e.param1, 0});
}

void GraphEventQueue::PassOnLocked(const Event& e) {
  const bool queue = (notifyFlags_ & AM_MEDIAEVENT_NONOTIFY) == 0;
  if (queue) {
    AdoptParams(e);
  } else {
    // A dropped event's strings were handed over with it; its interfaces were never taken.
    if (KindOfParam1(e.code) == ParamKind::kBstr) ReleaseParam(ParamKind::kBstr, e.param1);
    if (KindOfParam2(e.code) == ParamKind::kBstr) ReleaseParam(ParamKind::kBstr, e.param2);
  }
  {
    // The latch is set even when the event is dropped, so WaitForCompletion still works with
    // notification off. The first completion code since the last run stays.
    std::lock_guard<std::mutex> wait(WaitLock());
    if (queue) events_.push_back(e);
    if (IsCompletionCode(e.code) && completionCode_ == 0) completionCode_ = e.code;
  }
  NotifyWaiters(this);
  // Still under mutex_, as is the reset in TryPop. Otherwise a reset decided on before this event
  // was queued could land after the signal and hide the event.
  if (queue) SetEvent(signal_);
}

bool GraphEventQueue::TryPop(Event* e) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool nowEmpty = false;
  {
    std::lock_guard<std::mutex> wait(WaitLock());
    if (events_.empty()) return false;
    *e = events_.front();
    events_.pop_front();
    nowEmpty = events_.empty();
  }
  if (nowEmpty) ResetEvent(signal_);
  return true;
}

HRESULT GraphEventQueue::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) {
  if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
  *code = 0;
  *param1 = 0;
  *param2 = 0;
  // Computed once, so a wait that loses its event to another taker does not start its timeout
  // over.
  const int64_t deadline = DeadlineAfterMs(static_cast<DWORD>(timeoutMs));
  for (;;) {
    Event e{};
    // Tried before any wait, so a zero timeout still takes an event that is already queued.
    if (TryPop(&e)) {
      *code = e.code;
      *param1 = e.param1;
      *param2 = e.param2;
      return S_OK;
    }
    // Another taker may win the event that ends this wait; then wait on for what is left.
    const void* self = this;  // every change of the queue notifies under this key
    // TryPop cannot be called with this lock held, as it takes mutex_ first and WaitLock() inside
    // it. The lock therefore goes at the end of each round and the loop tries again.
    std::unique_lock<std::mutex> wait(WaitLock());
    if (!WaitUntil(wait, deadline, &self, 1, [this] { return !events_.empty(); })) return E_ABORT;
  }
}

HRESULT GraphEventQueue::WaitForCompletion(LONG timeoutMs, LONG* code) {
  if (code == nullptr) return E_POINTER;
  *code = 0;
  const int64_t deadline = DeadlineAfterMs(static_cast<DWORD>(timeoutMs));
  const void* self = this;
  std::unique_lock<std::mutex> wait(WaitLock());
  if (state_ != State_Running) return VFW_E_WRONG_STATE;
  // A pause does not end the wait; a completion or a stop does.
  if (!WaitUntil(wait, deadline, &self, 1, [this] { return completionCode_ != 0 || state_ == State_Stopped; })) {
    return E_ABORT;
  }
  // OnStop leaves completionCode_ alone, so a completion that came before the stop is still
  // reported.
  if (completionCode_ == 0) return VFW_E_WRONG_STATE;  // stopped while waiting
  *code = completionCode_;
  return S_OK;
}

// Events still queued from an earlier run stay; the counting and the completion latch start
// afresh.
void GraphEventQueue::OnRun(int renderers) {
  std::lock_guard<std::mutex> lock(mutex_);
  renderers_ = renderers;
  completedRenderers_.clear();
  anonymousCompletions_ = 0;
  completionStatus_ = S_OK;
  completeSent_ = false;
  {
    std::lock_guard<std::mutex> wait(WaitLock());
    completionCode_ = 0;
    state_ = State_Running;
  }
  NotifyWaiters(this);
}

void GraphEventQueue::OnPause() {
  {
    std::lock_guard<std::mutex> wait(WaitLock());
    state_ = State_Paused;
  }
  NotifyWaiters(this);
}

void GraphEventQueue::OnStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  completedRenderers_.clear();
  anonymousCompletions_ = 0;
  completeSent_ = false;
  {
    std::lock_guard<std::mutex> wait(WaitLock());
    state_ = State_Stopped;
  }
  NotifyWaiters(this);
}

HRESULT GraphEventQueue::CancelDefaultHandling(LONG code) {
  if (!HasDefaultHandling(code)) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(mutex_);
  cancelledDefaults_.insert(code);
  return S_OK;
}

HRESULT GraphEventQueue::RestoreDefaultHandling(LONG code) {
  if (!HasDefaultHandling(code)) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(mutex_);
  cancelledDefaults_.erase(code);
  return S_OK;
}

// The code must be the one the event came with, since it decides how the two values are released.
// TryPop releases nothing, so whoever took an event from GetEvent owes this call.
HRESULT GraphEventQueue::FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) {
  ReleaseParam(KindOfParam1(code), param1);
  ReleaseParam(KindOfParam2(code), param2);
  return S_OK;
}

HRESULT GraphEventQueue::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) {
  // Recorded only: messages to the window are posted once the window layer can carry them.
  std::lock_guard<std::mutex> lock(mutex_);
  notifyWindow_ = window;
  notifyMessage_ = message;
  notifyInstance_ = instanceData;
  return S_OK;
}

HRESULT GraphEventQueue::SetNotifyFlags(LONG flags) {
  if (flags != 0 && flags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
  std::deque<Event> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    notifyFlags_ = flags;
    if (flags == AM_MEDIAEVENT_NONOTIFY) {
      // Switching notification off empties the queue and leaves the handle unsignalled.
      {
        std::lock_guard<std::mutex> wait(WaitLock());
        dropped.swap(events_);
      }
      ResetEvent(signal_);
    }
  }
  // Freed after mutex_ is let go: Release may run a foreign destructor, and one that posted an
  // event here would block on the mutex its own thread holds.
  for (const Event& e : dropped) FreeEventParams(e.code, e.param1, e.param2);
  return S_OK;
}

LONG GraphEventQueue::NotifyFlags() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return notifyFlags_;
}

size_t GraphEventQueue::Pending() const {
  // WaitLock() alone is enough to read events_, because each change to it is made under that lock
  // too.
  std::lock_guard<std::mutex> wait(WaitLock());
  return events_.size();
}

}  // namespace zel_platform
