// live_clock.h — what a live device's workers pace by. LiveClock: a copy of the graph's reference
// clock and its start time, taken when the filter runs (on the application thread) and read by
// the workers; its own mutex guards the copy, and the clock is asked outside it, as it may be any
// filter's clock, with locks of its own. LivePacing: the device's run state, changed by the
// filter's Stop, Pause and Run under the platform clock's wait lock and followed by a wake-up, so
// a worker's pacing wait (which holds that lock) sees every change.
#pragma once

#include <atlbase.h>
#include <dshow.h>

#include <atomic>
#include <mutex>

#include "kernel/clock.h"

namespace zel_platform {

class LiveClock {
 public:
  void Set(IReferenceClock* clock, REFERENCE_TIME start) {
    std::lock_guard<std::mutex> hold(lock_);
    clock_ = clock;
    start_ = start;
  }
  REFERENCE_TIME Start() {
    std::lock_guard<std::mutex> hold(lock_);
    return start_;
  }
  // Stream time now on the graph's clock; without one (or when it fails) on the platform clock.
  REFERENCE_TIME StreamTimeNow() {
    ATL::CComPtr<IReferenceClock> clock;
    REFERENCE_TIME start;
    {
      std::lock_guard<std::mutex> hold(lock_);
      clock = clock_;
      start = start_;
    }
    REFERENCE_TIME now = 0;
    if (clock == nullptr || FAILED(clock->GetTime(&now))) now = NowIn100ns();
    return now - start;
  }

 private:
  std::mutex lock_;
  ATL::CComPtr<IReferenceClock> clock_;
  REFERENCE_TIME start_ = 0;
};

// Atomics, because some readers look without the wait lock; a worker that must not miss a change
// reads under it.
struct LivePacing {
  std::atomic<bool> running{false};
  std::atomic<bool> stopping{false};  // from Stop's start until the base filter has stopped
  std::atomic<bool> stopped{true};    // from Stop until the next Pause
  std::atomic<unsigned> epoch{0};     // bumped on every change, so a pacing wait re-computes its deadline

  // Before the base filter's Stop: wakes every wait so the workers leave.
  void BeginStop() {
    Change([this] {
      stopping = true;
      stopped = true;
      running = false;
    });
  }
  // After the base filter's Stop (the workers have ended).
  void EndStop() {
    Change([this] { stopping = false; });
  }
  // Before the base filter's Pause.
  void Pause() {
    Change([this] {
      running = false;
      stopped = false;
    });
  }
  // After the base filter's Run and the clock copy, so a worker woken here stamps with that clock.
  void Run() {
    Change([this] { running = true; });
  }
  // Something else a pacing wait looks at changed.
  void Poke() {
    Change([] {});
  }

 private:
  template <typename F>
  void Change(F f) {
    {
      std::lock_guard<std::mutex> hold(WaitLock());
      f();
      ++epoch;
    }
    NotifyWaiters();
  }
};

}  // namespace zel_platform
