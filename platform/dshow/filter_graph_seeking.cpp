// filter_graph_seeking.cpp — IMediaSeeking and IMediaPosition of the graph manager.
//
// Seekers are the renderers that expose IMediaSeeking (a renderer passes a seek upstream to the
// source that can do it), or, for a renderer that does not, the output pin that feeds it. Duration and stop position come from them; positions, the rate and
// the time format are handed down to them. The current position is the graph's own (see
// filter_graph.h), so it is right also while the filters cannot tell where playback stands.
#include <cmath>
#include <functional>

#include "dshow/filter_graph.h"

namespace zel_platform {

namespace {

// Reported when the graph has no seekers. The graph keeps the current and stop positions itself
// and answers a duration of 0, so these calls still succeed without a filter to ask.
constexpr DWORD kGraphOwnCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                        AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                        AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

// What seeks for a renderer: its own IMediaSeeking, else that of the output pin feeding its
// first connected input (a splitter's or decoder's pin), which is where a renderer's position
// pass-through would send the call.
ATL::CComPtr<IMediaSeeking> SeekingOf(IBaseFilter* f) {
  ATL::CComPtr<IMediaSeeking> s;
  if (SUCCEEDED(f->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s))) && s != nullptr) return s;
  // The pointer must be empty before its address is passed out again below, because CComPtr would
  // not release what it held.
  s = nullptr;
  ForEachPin(f, [&](IPin* pin, PIN_DIRECTION dir) {
    ATL::CComPtr<IPin> upstream;
    // Returning true moves on to the next pin, so outputs and unconnected inputs are passed over.
    if (dir != PINDIR_INPUT || FAILED(pin->ConnectedTo(&upstream)) || upstream == nullptr) return true;
    // The search ends at the first connected input whether or not the pin feeding it can seek. A
    // failed query leaves the result null, and SeekersLocked() then leaves the renderer out.
    if (FAILED(upstream->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&s)))) s = nullptr;
    return false;
  });
  return s;
}

// Any bit outside the positioning field and the four known modifiers makes the flags invalid, so
// SetPositions() can refuse them before anything is moved.
bool ValidPositioning(DWORD flags) {
  return (flags & ~static_cast<DWORD>(AM_SEEKING_PositioningBitsMask | AM_SEEKING_SeekToKeyFrame |
                                      AM_SEEKING_ReturnTime | AM_SEEKING_Segment | AM_SEEKING_NoFlush)) == 0;
}

// Applies one SetPositions field to the value it changes.
LONGLONG Positioned(LONGLONG old, LONGLONG given, DWORD flags) {
  // The positioning field is a number and not a set of independent bits, so it is masked out and
  // compared whole. A relative move of -20,000,000 from 50,000,000 gives 30,000,000.
  switch (flags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_AbsolutePositioning: return given;
    case AM_SEEKING_RelativePositioning:
    case AM_SEEKING_IncrementalPositioning: return old + given;
    default: return old;
  }
}

// UNITS is 10,000,000 per second, so a media time of 25,000,000 becomes 2.5 seconds.
REFTIME Seconds(LONGLONG mediaTime) { return static_cast<REFTIME>(mediaTime) / UNITS; }
// Rounds to the nearest 100 ns unit. A product that lands just below a whole number in floating
// point would lose a unit if it were truncated.
LONGLONG MediaTime(REFTIME seconds) { return static_cast<LONGLONG>(std::llround(seconds * UNITS)); }

}  // namespace

// Builds the list anew on each call, so filters added or reconnected since are taken into account.
// Callers hold graphLock_ and use SeekingOf(f) on the result without a null check, which relies on
// the test made here.
FilterRefs FilterGraph::SeekersLocked() {
  FilterRefs seekers;
  for (const auto& f : DownstreamFirst(filters_.NewestFirst())) {
    if (IsRenderer(f) && SeekingOf(f) != nullptr) seekers.push_back(f);
  }
  return seekers;
}

// Computes the position in media time, whatever timeFormat_ is: positionBase_ plus the clock time
// since positionClock_, scaled by the rate. With a base of 20,000,000, 10,000,000 elapsed and a
// rate of 2.0 the result is 40,000,000. Outside the running state the base alone counts, which is
// why PauseLocked() and StopLocked() store the position there before they change state.
LONGLONG FilterGraph::CurrentPositionLocked() {
  LONGLONG position = positionBase_;
  if (state_ == State_Running) {
    const REFERENCE_TIME elapsed = ReferenceNowLocked() - positionClock_;
    // Right after a run with the default start, positionClock_ lies kRunLatency ahead of the
    // clock. Elapsed time is then negative and the position stands still instead of stepping back.
    if (elapsed > 0) position += static_cast<LONGLONG>(static_cast<double>(elapsed) * rate_);
  }
  LONGLONG stop = 0;
  // The stop position comes in timeFormat_ while position is in media time, so the two are
  // compared only when the formats agree. A stop of 0 counts as no limit. The call takes
  // graphLock_ again, which works because the mutex is recursive.
  if (SUCCEEDED(GetStopPosition(&stop)) && stop > 0 && IsEqualGUID(timeFormat_, TIME_FORMAT_MEDIA_TIME) &&
      position > stop) {
    position = stop;  // playback never reports a position past its end
  }
  // With a negative rate the sum can fall below the start, and 0 is reported then.
  return position < 0 ? 0 : position;
}

STDMETHODIMP FilterGraph::GetCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  const FilterRefs seekers = SeekersLocked();
  if (seekers.empty()) {
    *pCapabilities = kGraphOwnCapabilities;
    return S_OK;
  }
  DWORD caps = ~0u;  // what every seeker can do
  for (const auto& f : seekers) {
    DWORD c = 0;
    // A seeker that cannot state its capabilities counts as having none, which clears the result
    // for the whole graph.
    if (FAILED(SeekingOf(f)->GetCapabilities(&c))) c = 0;
    caps &= c;
  }
  *pCapabilities = caps;
  return S_OK;
}

// The parameter goes both ways: it brings the capabilities asked for and returns those the graph
// has. S_OK means all of them, S_FALSE some, E_FAIL none. Asking for nothing gives S_OK, since the
// empty set matches itself.
STDMETHODIMP FilterGraph::CheckCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  DWORD have = 0;
  HRESULT hr = GetCapabilities(&have);
  if (FAILED(hr)) return hr;
  const DWORD asked = *pCapabilities;
  *pCapabilities = asked & have;
  if (*pCapabilities == asked) return S_OK;
  return *pCapabilities != 0 ? S_FALSE : E_FAIL;
}

STDMETHODIMP FilterGraph::IsFormatSupported(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  // Media time is accepted without asking the seekers, because the graph keeps its own position in
  // it. Another format needs at least one seeker and the consent of them all.
  if (IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME)) return S_OK;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  const FilterRefs seekers = SeekersLocked();
  if (seekers.empty()) return S_FALSE;
  for (const auto& f : seekers) {
    if (SeekingOf(f)->IsFormatSupported(pFormat) != S_OK) return S_FALSE;
  }
  return S_OK;
}

STDMETHODIMP FilterGraph::QueryPreferredFormat(GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP FilterGraph::GetTimeFormat(GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  *pFormat = timeFormat_;
  return S_OK;
}

STDMETHODIMP FilterGraph::IsUsingTimeFormat(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  return IsEqualGUID(*pFormat, timeFormat_) ? S_OK : S_FALSE;
}

STDMETHODIMP FilterGraph::SetTimeFormat(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  // Asking for the format already in use changes nothing, so it is answered in any state: a
  // player reads the duration of a running graph that way.
  if (IsEqualGUID(*pFormat, timeFormat_)) return S_OK;
  if (state_ != State_Stopped) return VFW_E_WRONG_STATE;
  if (IsFormatSupported(pFormat) != S_OK) return VFW_E_NO_TIME_FORMAT;
  for (const auto& f : SeekersLocked()) {
    HRESULT hr = SeekingOf(f)->SetTimeFormat(pFormat);
    if (FAILED(hr)) return hr;
  }
  timeFormat_ = *pFormat;
  return S_OK;
}

STDMETHODIMP FilterGraph::GetDuration(LONGLONG* pDuration) {
  if (pDuration == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  *pDuration = 0;
  const FilterRefs seekers = SeekersLocked();
  if (seekers.empty()) return S_OK;
  // A failure is returned only if no seeker answers. With answers of 30, a failure and 50, the
  // result is S_OK and 50.
  HRESULT firstFailure = S_OK;
  bool any = false;
  for (const auto& f : seekers) {  // the longest stream decides
    LONGLONG d = 0;
    HRESULT hr = SeekingOf(f)->GetDuration(&d);
    if (FAILED(hr)) {
      if (SUCCEEDED(firstFailure)) firstFailure = hr;
      continue;
    }
    // The flag makes the first answer count whatever its value, rather than comparing it with the
    // initial 0.
    if (!any || d > *pDuration) *pDuration = d;
    any = true;
  }
  return any ? S_OK : firstFailure;
}

// Gives the latest stop position among the seekers, in timeFormat_, and ignores those that fail as
// long as one answers. Without seekers it gives the value SetPositions() last stored.
STDMETHODIMP FilterGraph::GetStopPosition(LONGLONG* pStop) {
  if (pStop == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  const FilterRefs seekers = SeekersLocked();
  if (seekers.empty()) {
    *pStop = stopPosition_;
    return S_OK;
  }
  *pStop = 0;
  HRESULT firstFailure = S_OK;
  bool any = false;
  for (const auto& f : seekers) {
    LONGLONG s = 0;
    HRESULT hr = SeekingOf(f)->GetStopPosition(&s);
    if (FAILED(hr)) {
      if (SUCCEEDED(firstFailure)) firstFailure = hr;
      continue;
    }
    if (!any || s > *pStop) *pStop = s;
    any = true;
  }
  return any ? S_OK : firstFailure;
}

STDMETHODIMP FilterGraph::GetCurrentPosition(LONGLONG* pCurrent) {
  if (pCurrent == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  // The position is computed in media time, so another format needs a seeker that can convert it.
  // If none can, the caller gets E_NOTIMPL.
  if (!IsEqualGUID(timeFormat_, TIME_FORMAT_MEDIA_TIME)) return FromMediaTime(CurrentPositionLocked(), pCurrent);
  *pCurrent = CurrentPositionLocked();
  return S_OK;
}

STDMETHODIMP FilterGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                            const GUID* pSourceFormat) {
  if (pTarget == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  // A null format stands for the current one. ToMediaTime() and FromMediaTime() use this to name
  // only the media time side.
  const GUID target = pTargetFormat != nullptr ? *pTargetFormat : timeFormat_;
  const GUID source = pSourceFormat != nullptr ? *pSourceFormat : timeFormat_;
  if (IsEqualGUID(target, source)) {
    *pTarget = Source;
    return S_OK;
  }
  // The first seeker that manages the conversion decides, and the rest are not asked.
  for (const auto& f : SeekersLocked()) {
    if (SUCCEEDED(SeekingOf(f)->ConvertTimeFormat(pTarget, &target, Source, &source))) return S_OK;
  }
  return E_NOTIMPL;
}

HRESULT FilterGraph::ToMediaTime(LONGLONG value, LONGLONG* mediaTime) {
  return ConvertTimeFormat(mediaTime, &TIME_FORMAT_MEDIA_TIME, value, nullptr);
}

HRESULT FilterGraph::FromMediaTime(LONGLONG mediaTime, LONGLONG* value) {
  return ConvertTimeFormat(value, nullptr, mediaTime, &TIME_FORMAT_MEDIA_TIME);
}

STDMETHODIMP FilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  if (!ValidPositioning(dwCurrentFlags) || !ValidPositioning(dwStopFlags)) return E_INVALIDARG;
  const bool moveCurrent = (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
  const bool moveStop = (dwStopFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
  if ((moveCurrent && pCurrent == nullptr) || (moveStop && pStop == nullptr)) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);

  // The graph's current position in the caller's time format, for relative positioning.
  LONGLONG current = 0;
  if (FAILED(GetCurrentPosition(&current))) current = 0;
  LONGLONG stop = 0;
  if (FAILED(GetStopPosition(&stop))) stop = 0;
  LONGLONG newCurrent = moveCurrent ? Positioned(current, *pCurrent, dwCurrentFlags) : current;
  LONGLONG newStop = moveStop ? Positioned(stop, *pStop, dwStopFlags) : stop;
  if (newCurrent < 0) newCurrent = 0;

  auto apply = [&]() -> HRESULT {
    for (const auto& f : SeekersLocked()) {
      LONGLONG c = newCurrent;
      LONGLONG s = newStop;
      const DWORD cf = moveCurrent ? (dwCurrentFlags & ~static_cast<DWORD>(AM_SEEKING_PositioningBitsMask)) |
                                         AM_SEEKING_AbsolutePositioning
                                   : static_cast<DWORD>(AM_SEEKING_NoPositioning);
      const DWORD sf = moveStop ? (dwStopFlags & ~static_cast<DWORD>(AM_SEEKING_PositioningBitsMask)) |
                                      AM_SEEKING_AbsolutePositioning
                                : static_cast<DWORD>(AM_SEEKING_NoPositioning);
      HRESULT hr = SeekingOf(f)->SetPositions(moveCurrent ? &c : nullptr, cf, moveStop ? &s : nullptr, sf);
      if (FAILED(hr)) {
        LogLine("SetPositions failed in " + LogName(filters_.NameOf(f).c_str()) + ": " + LogHResult(hr));
        return hr;
      }
    }
    if (moveCurrent) {
      LONGLONG media = newCurrent;
      if (SUCCEEDED(ToMediaTime(newCurrent, &media))) {
        positionBase_ = media;
        positionClock_ = ReferenceNowLocked();
      }
    }
    if (moveStop) stopPosition_ = newStop;
    return S_OK;
  };
  // A new current position starts a new segment.
  HRESULT hr = moveCurrent ? InNewSegmentLocked(apply) : apply();
  if (FAILED(hr)) return hr;
  if ((dwCurrentFlags & AM_SEEKING_ReturnTime) != 0 && pCurrent != nullptr) *pCurrent = newCurrent;
  if ((dwStopFlags & AM_SEEKING_ReturnTime) != 0 && pStop != nullptr) *pStop = newStop;
  return S_OK;
}

HRESULT FilterGraph::InNewSegmentLocked(const std::function<HRESULT()>& change) {
  // The sources stamp a new segment's samples from 0, so stream time starts over with it: a
  // running graph is paused for the change and run again (its end counted anew), a paused one
  // runs on from stream time 0. Otherwise every sample of the new segment would be late, and a
  // second end of stream would never be reported.
  const bool running = state_ == State_Running;
  if (running) {
    HRESULT hr = PauseLocked();
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = change();
  if (SUCCEEDED(hr)) pausedStreamTime_ = 0;
  if (running) {
    HRESULT ran = RunLocked(0);
    if (SUCCEEDED(hr)) hr = ran;
  }
  return hr;
}

STDMETHODIMP FilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  // One lock over both reads, so no seek can come between the current and the stop position.
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  if (pCurrent != nullptr) {
    HRESULT hr = GetCurrentPosition(pCurrent);
    if (FAILED(hr)) return hr;
  }
  if (pStop != nullptr) return GetStopPosition(pStop);
  return S_OK;
}

STDMETHODIMP FilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  if (pEarliest != nullptr) *pEarliest = 0;
  if (pLatest != nullptr) return GetDuration(pLatest);
  return S_OK;
}

STDMETHODIMP FilterGraph::SetRate(double dRate) {
  if (dRate == 0.0 || !std::isfinite(dRate)) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  auto apply = [&]() -> HRESULT {
    for (const auto& f : SeekersLocked()) {
      HRESULT hr = SeekingOf(f)->SetRate(dRate);
      if (FAILED(hr)) return hr;
    }
    // The position reached at the old rate becomes the base for the new one.
    positionBase_ = CurrentPositionLocked();
    positionClock_ = ReferenceNowLocked();
    rate_ = dRate;
    LogLine("SetRate " + std::to_string(dRate));
    return S_OK;
  };
  // A new rate: the sources go on from where they are in a new segment. The same rate again
  // changes nothing downstream.
  return dRate != rate_ ? InNewSegmentLocked(apply) : apply();
}

STDMETHODIMP FilterGraph::GetRate(double* pdRate) {
  if (pdRate == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  *pdRate = rate_;
  return S_OK;
}

STDMETHODIMP FilterGraph::GetPreroll(LONGLONG* pllPreroll) {
  if (pllPreroll == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  *pllPreroll = 0;
  // The largest preroll among the seekers is reported, and one that fails adds nothing.
  for (const auto& f : SeekersLocked()) {
    LONGLONG p = 0;
    if (SUCCEEDED(SeekingOf(f)->GetPreroll(&p)) && p > *pllPreroll) *pllPreroll = p;
  }
  return S_OK;
}

// ---- IMediaPosition: the same positions in seconds -------------------------------------------

STDMETHODIMP FilterGraph::get_Duration(REFTIME* plength) {
  if (plength == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  LONGLONG d = 0;
  HRESULT hr = GetDuration(&d);
  // The value is passed by copy, so the same variable can take the result. Seconds() needs media
  // time, whatever format GetDuration() answered in.
  if (SUCCEEDED(hr)) hr = ToMediaTime(d, &d);
  if (FAILED(hr)) return hr;
  *plength = Seconds(d);
  return S_OK;
}

STDMETHODIMP FilterGraph::put_CurrentPosition(REFTIME llTime) {
  // Held across the conversion and the seek, so the time format cannot change between them.
  // SetPositions() expects values in that format.
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  LONGLONG v = 0;
  HRESULT hr = FromMediaTime(MediaTime(llTime), &v);
  if (FAILED(hr)) return hr;
  return SetPositions(&v, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

STDMETHODIMP FilterGraph::get_CurrentPosition(REFTIME* pllTime) {
  if (pllTime == nullptr) return E_POINTER;
  // No conversion is needed here, since CurrentPositionLocked() already works in media time.
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  *pllTime = Seconds(CurrentPositionLocked());
  return S_OK;
}

STDMETHODIMP FilterGraph::get_StopTime(REFTIME* pllTime) {
  if (pllTime == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  LONGLONG s = 0;
  HRESULT hr = GetStopPosition(&s);
  // The stop position is in timeFormat_ and has to become media time before it is turned into
  // seconds.
  if (SUCCEEDED(hr)) hr = ToMediaTime(s, &s);
  if (FAILED(hr)) return hr;
  *pllTime = Seconds(s);
  return S_OK;
}

STDMETHODIMP FilterGraph::put_StopTime(REFTIME llTime) {
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  LONGLONG v = 0;
  HRESULT hr = FromMediaTime(MediaTime(llTime), &v);
  if (FAILED(hr)) return hr;
  return SetPositions(nullptr, AM_SEEKING_NoPositioning, &v, AM_SEEKING_AbsolutePositioning);
}

STDMETHODIMP FilterGraph::get_PrerollTime(REFTIME* pllTime) {
  if (pllTime == nullptr) return E_POINTER;
  LONGLONG p = 0;
  HRESULT hr = GetPreroll(&p);
  if (FAILED(hr)) return hr;
  *pllTime = Seconds(p);
  return S_OK;
}

STDMETHODIMP FilterGraph::put_PrerollTime(REFTIME) { return E_NOTIMPL; }

STDMETHODIMP FilterGraph::put_Rate(double dRate) { return SetRate(dRate); }

STDMETHODIMP FilterGraph::get_Rate(double* pdRate) { return GetRate(pdRate); }

// If the capabilities cannot be read, the answer is OAFALSE with S_OK, not an error.
STDMETHODIMP FilterGraph::CanSeekForward(LONG* pCanSeekForward) {
  if (pCanSeekForward == nullptr) return E_POINTER;
  DWORD caps = 0;
  HRESULT hr = GetCapabilities(&caps);
  *pCanSeekForward = (SUCCEEDED(hr) && (caps & AM_SEEKING_CanSeekForwards) != 0) ? OATRUE : OAFALSE;
  return S_OK;
}

STDMETHODIMP FilterGraph::CanSeekBackward(LONG* pCanSeekBackward) {
  if (pCanSeekBackward == nullptr) return E_POINTER;
  DWORD caps = 0;
  HRESULT hr = GetCapabilities(&caps);
  *pCanSeekBackward = (SUCCEEDED(hr) && (caps & AM_SEEKING_CanSeekBackwards) != 0) ? OATRUE : OAFALSE;
  return S_OK;
}

}  // namespace zel_platform
