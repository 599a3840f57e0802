// live_clock.h — the graph clock a live device stamps its samples with: a copy of the graph's
// reference clock and its start time, taken when the filter runs (on the application thread)
// and read by the device's workers. Its own mutex guards the copy; the clock is asked outside
// it, as it may be any filter's clock, with locks of its own.
#pragma once

#include <atlbase.h>
#include <dshow.h>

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

}  // namespace zel_platform
