// filter_graph_control.cpp — the graph manager's state machine (IMediaControl, IMediaFilter)
// and its clock.
#include <algorithm>
#include <condition_variable>
#include <memory>

#include "dshow/filter_graph.h"
#include "kernel/clock.h"

namespace zel_platform {

namespace {

// Stream time 0 is set this far ahead of the clock when the graph runs, so that the filters
// have all been told before the first sample is due.
constexpr REFERENCE_TIME kRunLatency = 10 * MILLISECONDS;

const char* StateName(FILTER_STATE s) {
  switch (s) {
    case State_Stopped: return "Stopped";
    case State_Paused: return "Paused";
    case State_Running: return "Running";
  }
  return "?";
}

int CountRenderers(const FilterRefs& filters) {
  return static_cast<int>(std::count_if(filters.begin(), filters.end(), [](const auto& f) { return IsRenderer(f); }));
}

// Milliseconds left until `deadline` for a wait handed to a filter.
DWORD RemainingMs(int64_t deadline) {
  if (deadline == kNoDeadline) return INFINITE;
  const int64_t left = deadline - NowIn100ns();
  if (left <= 0) return 0;
  return static_cast<DWORD>(std::min<int64_t>(left / k100nsPerMs, INFINITE - 1));
}

// The control surface's state observer. observerLock guards the pointer and the count of calls
// running; a call runs outside the lock on a copy, so an observer may use the graph.
std::mutex observerLock;
std::condition_variable observerIdle;
std::shared_ptr<const GraphStateObserver> observer;  // observerLock
int observerCalls = 0;                                // observerLock

}  // namespace

void SetGraphStateObserver(GraphStateObserver next) {
  std::unique_lock<std::mutex> hold(observerLock);
  observerIdle.wait(hold, [] { return observerCalls == 0; });
  observer = next ? std::make_shared<const GraphStateObserver>(std::move(next)) : nullptr;
}

void FilterGraph::ReportStateChange() {
  std::shared_ptr<const GraphStateObserver> call;
  {
    std::lock_guard<std::mutex> hold(observerLock);
    if (observer == nullptr) return;
    call = observer;
    ++observerCalls;
  }
  FILTER_STATE now = State_Stopped;
  {
    std::lock_guard<std::recursive_mutex> lock(graphLock_);
    now = state_;
  }
  (*call)(GetUnknown(), now);
  {
    std::lock_guard<std::mutex> hold(observerLock);
    --observerCalls;
  }
  observerIdle.notify_all();
}

REFERENCE_TIME FilterGraph::ReferenceNowLocked() {
  REFERENCE_TIME now = 0;
  if (syncSource_ != nullptr && SUCCEEDED(syncSource_->GetTime(&now))) return now;
  return NowIn100ns();
}

HRESULT FilterGraph::PauseLocked() {
  if (state_ == State_Paused) return S_OK;
  if (state_ == State_Stopped && !syncSourceChosen_) {
    // The graph's own choice is made again at every start, so a renderer added since (an audio
    // renderer with its clock) takes over; a choice the application made stays.
    SetDefaultSyncSource();
    syncSourceChosen_ = false;
  }
  if (state_ == State_Running) {
    pausedStreamTime_ = std::max<REFERENCE_TIME>(0, ReferenceNowLocked() - streamStart_);
    positionBase_ = CurrentPositionLocked();
  } else {
    pausedStreamTime_ = 0;
  }
  bool intermediate = false;
  for (const auto& f : DownstreamFirst(filters_.NewestFirst())) {
    HRESULT hr = f->Pause();
    if (FAILED(hr)) {
      LogLine("Pause failed in " + LogName(filters_.NameOf(f).c_str()) + ": " + LogHResult(hr));
      StopLocked();
      return hr;
    }
    intermediate = intermediate || hr == S_FALSE;
  }
  LogLine(std::string("state ") + StateName(state_) + " -> Paused" + (intermediate ? " (in transition)" : ""));
  state_ = State_Paused;
  events_.OnPause();
  return intermediate ? S_FALSE : S_OK;
}

HRESULT FilterGraph::RunLocked(REFERENCE_TIME start) {
  if (state_ == State_Running) return S_OK;
  if (state_ == State_Stopped) {
    HRESULT hr = PauseLocked();
    if (FAILED(hr)) return hr;
  }
  const REFERENCE_TIME tStart = start != 0 ? start : ReferenceNowLocked() + kRunLatency - pausedStreamTime_;
  const FilterRefs ordered = DownstreamFirst(filters_.NewestFirst());
  // Counted before the filters run: a renderer may post its completion from inside Run (end of
  // stream reached while paused, or nothing connected to it).
  events_.OnRun(CountRenderers(ordered));
  bool intermediate = false;
  for (const auto& f : ordered) {
    HRESULT hr = f->Run(tStart);
    if (FAILED(hr)) {
      LogLine("Run failed in " + LogName(filters_.NameOf(f).c_str()) + ": " + LogHResult(hr));
      StopLocked();
      return hr;
    }
    intermediate = intermediate || hr == S_FALSE;
  }
  streamStart_ = tStart;
  // The position goes on from where it stood when stream time reaches the paused point.
  positionClock_ = tStart + pausedStreamTime_;
  state_ = State_Running;
  LogLine(std::string("state Paused -> Running") + (intermediate ? " (in transition)" : ""));
  return intermediate ? S_FALSE : S_OK;
}

HRESULT FilterGraph::StopLocked() {
  if (state_ != State_Stopped) positionBase_ = CurrentPositionLocked();
  HRESULT first = S_OK;
  for (const auto& f : DownstreamFirst(filters_.NewestFirst())) {
    HRESULT hr = f->Stop();
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  LogLine(std::string("state ") + StateName(state_) + " -> Stopped");
  state_ = State_Stopped;
  pausedStreamTime_ = 0;
  events_.OnStop();
  return first;
}

STDMETHODIMP FilterGraph::Run() { return Run(0); }

STDMETHODIMP FilterGraph::Run(REFERENCE_TIME tStart) {
  HRESULT hr = S_OK;
  {
    std::lock_guard<std::recursive_mutex> lock(graphLock_);
    hr = RunLocked(tStart);
  }
  ReportStateChange();
  return hr;
}

STDMETHODIMP FilterGraph::Pause() {
  HRESULT hr = S_OK;
  {
    std::lock_guard<std::recursive_mutex> lock(graphLock_);
    hr = PauseLocked();
  }
  ReportStateChange();
  return hr;
}

STDMETHODIMP FilterGraph::Stop() {
  HRESULT hr = S_OK;
  {
    std::lock_guard<std::recursive_mutex> lock(graphLock_);
    hr = StopLocked();
  }
  ReportStateChange();
  return hr;
}

STDMETHODIMP FilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
  if (pfs == nullptr) return E_POINTER;
  FILTER_STATE target = State_Stopped;
  FilterRefs filters;
  {
    std::lock_guard<std::recursive_mutex> lock(graphLock_);
    target = state_;
    filters = filters_.NewestFirst();
  }
  *pfs = target;
  // One deadline for the whole graph: each filter gets what is left of the time-out.
  const int64_t deadline = DeadlineAfterMs(static_cast<DWORD>(msTimeout));
  HRESULT result = S_OK;
  for (const auto& f : filters) {
    FILTER_STATE fs = State_Stopped;
    HRESULT hr = f->GetState(RemainingMs(deadline), &fs);
    if (FAILED(hr)) return hr;
    if (hr == VFW_S_STATE_INTERMEDIATE) {
      result = VFW_S_STATE_INTERMEDIATE;
    } else if (hr == VFW_S_CANT_CUE && result == S_OK) {
      result = VFW_S_CANT_CUE;
    }
  }
  return result;
}

STDMETHODIMP FilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
  if (State == nullptr) return E_POINTER;
  OAFilterState s = State_Stopped;
  HRESULT hr = GetState(static_cast<LONG>(dwMilliSecsTimeout), &s);
  *State = static_cast<FILTER_STATE>(s);
  return hr;
}

STDMETHODIMP FilterGraph::StopWhenReady() {
  HRESULT hr = Pause();
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) {
    OAFilterState s = State_Stopped;
    GetState(static_cast<LONG>(INFINITE), &s);
  }
  return Stop();
}

STDMETHODIMP FilterGraph::GetClassID(CLSID* pClassID) {
  if (pClassID == nullptr) return E_POINTER;
  *pClassID = CLSID_FilterGraph;
  return S_OK;
}

STDMETHODIMP FilterGraph::SetSyncSource(IReferenceClock* pClock) {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  HRESULT first = S_OK;
  for (const auto& f : filters_.NewestFirst()) {
    HRESULT hr = f->SetSyncSource(pClock);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  syncSource_ = pClock;
  syncSourceChosen_ = true;
  LogLine(pClock != nullptr ? "SetSyncSource: clock set" : "SetSyncSource: no clock");
  return first;
}

STDMETHODIMP FilterGraph::GetSyncSource(IReferenceClock** pClock) {
  if (pClock == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  *pClock = syncSource_;
  if (*pClock != nullptr) (*pClock)->AddRef();
  return S_OK;
}

}  // namespace zel_platform
