// stream_control.cpp — the stream control gate (see stream_control.h).
#include "dshow/stream_control.h"

#include "base/amfilter.h"

namespace zel_platform {

HRESULT StreamControlGate::StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie) {
  std::lock_guard<std::mutex> hold(lock_);
  start_ = ptStart == nullptr ? INT64_MIN : *ptStart;
  startCookie_ = dwCookie;
  return S_OK;
}

// A null stop is stored as INT64_MIN; no time lies below it, so Passes holds every sample from its
// next call on.
HRESULT StreamControlGate::StopAt(const REFERENCE_TIME* ptStop, DWORD dwCookie) {
  std::lock_guard<std::mutex> hold(lock_);
  stop_ = ptStop == nullptr ? INT64_MIN : *ptStop;
  stopCookie_ = dwCookie;
  return S_OK;
}

HRESULT StreamControlGate::GetInfo(AM_STREAM_INFO* pInfo) {
  if (pInfo == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  *pInfo = AM_STREAM_INFO{};
  if (start_ != INT64_MIN && start_ != INT64_MAX) {
    pInfo->tStart = start_;
    pInfo->dwFlags |= AM_STREAM_INFO_START_DEFINED;
  }
  if (stop_ != INT64_MIN && stop_ != INT64_MAX) {
    pInfo->tStop = stop_;
    pInfo->dwFlags |= AM_STREAM_INFO_STOP_DEFINED;
  }
  pInfo->dwStartCookie = startCookie_;
  pInfo->dwStopCookie = stopCookie_;
  // flowing_ is the verdict on the last sample Passes judged, so new times show here only after
  // another sample arrives.
  if (!flowing_) pInfo->dwFlags |= AM_STREAM_INFO_DISCARDING;
  return S_OK;
}

bool StreamControlGate::Passes(bool timed, REFERENCE_TIME refTime, CBaseFilter* filter, IPin* pin) {
  LONG event = 0;
  DWORD cookie = 0;
  bool passes;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The window is half-open: with start 100 and stop 200, samples at 100 and 199 flow and one at
    // 200 is held. An untimed sample is held by any stop, even one still ahead.
    passes = start_ != INT64_MAX && (timed ? refTime >= start_ && refTime < stop_ : stop_ == INT64_MAX);
    // Only a switch yields an event; its cookie is copied under the lock because StartAt or StopAt
    // may replace it.
    if (passes != flowing_) {
      event = passes ? EC_STREAM_CONTROL_STARTED : EC_STREAM_CONTROL_STOPPED;
      cookie = passes ? startCookie_ : stopCookie_;
      flowing_ = passes;
    }
  }
  if (event != 0 && cookie != 0 && filter != nullptr) {
    filter->NotifyEvent(event, reinterpret_cast<LONG_PTR>(pin), cookie);
  }
  return passes;
}

}  // namespace zel_platform
