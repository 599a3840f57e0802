// stream_control.h — IAMStreamControl's start and stop times on an output pin, and the gate
// that decides, sample by sample, whether the stream flows.
//
// Owned by the pin that offers IAMStreamControl (a capture pin, the Smart Tee's "Capture").
// The application thread sets the times; the streaming thread asks Passes. One mutex guards
// the times and whether the stream flows now; events are posted outside it.
//
// Times are reference-clock times: a null start is "now", a null stop "at once", MAXLONGLONG
// cancels (a start at MAXLONGLONG holds the stream until a new start). A change between
// flowing and held posts EC_STREAM_CONTROL_STARTED / _STOPPED with the pin and the cookie, when
// the cookie is not zero.
#pragma once

#include <dshow.h>

#include <cstdint>
#include <mutex>

class CBaseFilter;

namespace zel_platform {

class StreamControlGate {
 public:
  HRESULT StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie);
  HRESULT StopAt(const REFERENCE_TIME* ptStop, DWORD dwCookie);
  HRESULT GetInfo(AM_STREAM_INFO* pInfo);
  // Whether a sample at refTime (reference clock) flows; an untimed sample flows while the
  // stream is started with no stop. `filter` posts the events for `pin`.
  bool Passes(bool timed, REFERENCE_TIME refTime, CBaseFilter* filter, IPin* pin);

 private:
  std::mutex lock_;  // guards everything below
  REFERENCE_TIME start_ = INT64_MIN;  // INT64_MIN: started; INT64_MAX: no start
  REFERENCE_TIME stop_ = INT64_MAX;   // INT64_MAX: no stop
  DWORD startCookie_ = 0, stopCookie_ = 0;
  bool flowing_ = true;
};

}  // namespace zel_platform
