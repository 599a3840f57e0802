// sbe_source.cpp — "SBESource" (CLSID_StreamBufferSource): the playback side of the stream
// buffer.
//
// SetStreamSink links it to a sink whose profile is locked; the source then has one output per
// buffered stream ("Output 01", ...), each offering exactly the type the sink's input took.
// Each output's worker reads its stream's samples in order from the buffer and waits at the live
// edge for the next one, so playback runs behind the capture by what it was moved back.
// IStreamBufferMediaSeeking (on the filter) works in the buffer's own times: GetAvailable gives
// the buffered window, GetCurrentPosition the time of the last sample the first output
// delivered, SetPositions moves every output to the sync point at or before the time (clamped
// into the window) with a flush, and the samples after it are stamped so that they play from
// the graph's current stream time on. A reader that falls behind the window (its files deleted)
// goes on from the oldest sample left. The filter is a reference clock on the platform's clock.
//
// Threads and locks: the filter lock (CSource's state lock) guards the pins and the link;
// seekLock_ serialises seeks; each pin's `next_`, `offset_` and `stopping_` are guarded by the
// platform's wait lock (its worker waits on the buffer under it).
#include <sbe.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "atlbase.h"
#include "base/source.h"
#include "dshow/filter_registry.h"
#include "dshow/filters/render/clock_advisor.h"
#include "dshow/filters/render/filter_factory.h"
#include "dshow/filters/sbe/sbe_sink.h"
#include "kernel/clock.h"

namespace zel_platform {
namespace {

constexpr LONG kMinimumVideoBuffer = 2 * 1024 * 1024;
constexpr LONG kMinimumAudioBuffer = 512 * 1024;

class SbeSourceOutput : public CSourceStream {
 public:
  SbeSourceOutput(CSource* filter, HRESULT* phr, const std::wstring& name, std::shared_ptr<SbeBuffer> buffer,
                  size_t stream)
      : CSourceStream(NAME("SBESource output"), phr, filter, name.c_str()),
        buffer_(std::move(buffer)),
        stream_(stream) {}

  HRESULT GetMediaType(CMediaType* pMediaType) override {
    *pMediaType = buffer_->TypeOf(stream_);
    return S_OK;
  }

  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
    const CMediaType& mt = buffer_->TypeOf(stream_);
    LONG size = static_cast<LONG>(mt.GetSampleSize());
    if (IsEqualGUID(*mt.Type(), MEDIATYPE_Audio)) {
      size = std::max(size, kMinimumAudioBuffer);
    } else {
      size = std::max(size, kMinimumVideoBuffer);
    }
    request->cbBuffer = std::max(request->cbBuffer, size);
    request->cBuffers = std::max<LONG>(request->cBuffers, 4);
    request->cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < size ? E_FAIL : S_OK;
  }

  // Where the next sample comes from and how its times are moved.
  void Place(uint64_t next, REFERENCE_TIME offset) {
    std::lock_guard<std::mutex> wait(WaitLock());
    next_ = next;
    offset_ = offset;
    discontinuity_ = true;
  }
  // Lets a worker waiting at the live edge go (a stop or a seek is coming).
  void Release(bool stopping) {
    {
      std::lock_guard<std::mutex> wait(WaitLock());
      stopping_ = stopping;
    }
    NotifyWaiters(buffer_.get());
  }
  REFERENCE_TIME LastStart() {
    std::lock_guard<std::mutex> wait(WaitLock());
    return lastStart_;
  }
  size_t Stream() const { return stream_; }

  HRESULT Active() override {
    Release(false);
    return CSourceStream::Active();
  }
  HRESULT Inactive() override {
    Release(true);
    return CSourceStream::Inactive();
  }

  // Stops the worker for a seek and starts it again after `move` (flushing downstream).
  template <class Move>
  void Restart(bool running, Move move) {
    const bool streaming = ThreadExists();
    if (streaming) {
      DeliverBeginFlush();
      Release(true);
      Stop();
    }
    move();
    if (streaming) {
      DeliverEndFlush();
      Release(false);
      running ? CSourceStream::Run() : CSourceStream::Pause();
    }
  }

 protected:
  HRESULT FillBuffer(IMediaSample* sample) override {
    for (;;) {
      uint64_t next;
      REFERENCE_TIME offset;
      bool discontinuity;
      {
        std::lock_guard<std::mutex> wait(WaitLock());
        if (stopping_) return VFW_E_WRONG_STATE;
        next = next_;
        offset = offset_;
        discontinuity = discontinuity_;
      }
      SbeBuffer::Sample s;
      switch (buffer_->Read(stream_, next, &s)) {
        case SbeBuffer::ReadResult::kGot: {
          BYTE* data = nullptr;
          sample->GetPointer(&data);
          if (data == nullptr || static_cast<LONG>(s.data.size()) > sample->GetSize()) return E_FAIL;
          if (!s.data.empty()) memcpy(data, s.data.data(), s.data.size());
          sample->SetActualDataLength(static_cast<LONG>(s.data.size()));
          REFERENCE_TIME start = s.start + offset, stop = s.stop + offset;
          sample->SetTime(&start, &stop);
          sample->SetSyncPoint(s.sync);
          sample->SetDiscontinuity(discontinuity);
          std::lock_guard<std::mutex> wait(WaitLock());
          if (next_ == next) {  // a seek in between wins
            next_ = next + 1;
            discontinuity_ = false;
            lastStart_ = s.start;
          }
          return S_OK;
        }
        case SbeBuffer::ReadResult::kGone: {
          REFERENCE_TIME earliest = 0, latest = 0;
          if (!buffer_->Available(&earliest, &latest)) return S_FALSE;
          const uint64_t oldest = buffer_->SeekSequence(stream_, earliest);
          std::lock_guard<std::mutex> wait(WaitLock());
          if (next_ == next) {
            next_ = std::max(oldest, next + 1);
            discontinuity_ = true;
          }
          continue;
        }
        case SbeBuffer::ReadResult::kNotYet:
          buffer_->WaitForSample(stream_, next, kNoDeadline, [this] { return stopping_; });
          continue;
        case SbeBuffer::ReadResult::kEnded:
          return S_FALSE;
      }
    }
  }

  bool CutShortByStop(HRESULT hr) override { return hr == VFW_E_WRONG_STATE; }

 private:
  const std::shared_ptr<SbeBuffer> buffer_;
  const size_t stream_;
  // Guarded by the wait lock.
  uint64_t next_ = 0;
  REFERENCE_TIME offset_ = 0;
  REFERENCE_TIME lastStart_ = 0;
  bool discontinuity_ = true;
  bool stopping_ = false;
};

class StreamBufferSource : public CSource,
                           public IStreamBufferSource,
                           public IStreamBufferInitialize,
                           public IStreamBufferMediaSeeking,
                           public IReferenceClock {
 public:
  StreamBufferSource(LPUNKNOWN pUnk, HRESULT* phr) : CSource(NAME("SBESource"), pUnk, CLSID_StreamBufferSource, phr) {}
  ~StreamBufferSource() override {
    while (m_iPins > 0) delete m_paStreams[m_iPins - 1];
  }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IStreamBufferSource) return GetInterface(static_cast<IStreamBufferSource*>(this), ppv);
    if (riid == IID_IStreamBufferInitialize) return GetInterface(static_cast<IStreamBufferInitialize*>(this), ppv);
    if (riid == IID_IStreamBufferMediaSeeking || riid == IID_IMediaSeeking) {
      return GetInterface(static_cast<IStreamBufferMediaSeeking*>(this), ppv);
    }
    if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
  }

  // IReferenceClock: a graph that takes the source as its clock plays the buffer on the
  // platform's clock, the one the capture that fills it runs on.
  STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override { return clock_.GetTime(pTime); }
  STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                          DWORD_PTR* pdwAdviseCookie) override {
    return clock_.AdviseTime(baseTime, streamTime, reinterpret_cast<HANDLE>(hEvent), pdwAdviseCookie);
  }
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                              DWORD_PTR* pdwAdviseCookie) override {
    return clock_.AdvisePeriodic(startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore), pdwAdviseCookie);
  }
  STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override { return clock_.Unadvise(dwAdviseCookie); }

  // IStreamBufferInitialize: the source takes its settings from the sink it is linked to.
  STDMETHODIMP SetHKEY(HKEY hkeyRoot) override { return hkeyRoot == nullptr ? E_INVALIDARG : S_OK; }
  STDMETHODIMP SetSIDs(DWORD cSIDs, PSID* ppSID) override { return cSIDs > 0 && ppSID == nullptr ? E_POINTER : S_OK; }

  // IStreamBufferSource
  STDMETHODIMP SetStreamSink(IStreamBufferSink* sink) override {
    if (sink == nullptr) return E_POINTER;
    ATL::CComPtr<ISbeBufferOwner> owner;
    if (FAILED(sink->QueryInterface(IID_ISbeBufferOwner, reinterpret_cast<void**>(&owner))) || owner == nullptr) {
      return E_INVALIDARG;  // not a sink of this engine
    }
    std::shared_ptr<SbeBuffer> buffer = owner->Buffer();
    if (buffer == nullptr) return E_UNEXPECTED;  // the profile is not locked
    CAutoLock hold(&m_cStateLock);
    if (buffer_ != nullptr) return buffer_ == buffer ? S_OK : E_UNEXPECTED;
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    buffer_ = buffer;
    HRESULT hr = S_OK;
    for (size_t s = 0; s < buffer->StreamCount() && SUCCEEDED(hr); ++s) {
      wchar_t name[16];
      swprintf(name, 16, L"Output %02d", static_cast<int>(s) + 1);
      new SbeSourceOutput(this, &hr, name, buffer, s);  // adds itself to the pins
    }
    // Playback starts at the live edge.
    REFERENCE_TIME earliest = 0, latest = 0;
    PlaceAll(buffer->Available(&earliest, &latest) ? latest : 0, 0);
    IncrementPinVersion();
    return hr;
  }

  // IMediaSeeking, in the buffer's times (100 ns).
  STDMETHODIMP GetCapabilities(DWORD* caps) override {
    if (caps == nullptr) return E_POINTER;
    *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
            AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    return S_OK;
  }
  STDMETHODIMP CheckCapabilities(DWORD* caps) override {
    if (caps == nullptr) return E_POINTER;
    DWORD mine = 0;
    GetCapabilities(&mine);
    const DWORD asked = *caps;
    *caps &= mine;
    return *caps == asked ? S_OK : (*caps != 0 ? S_FALSE : E_FAIL);
  }
  STDMETHODIMP IsFormatSupported(const GUID* f) override {
    if (f == nullptr) return E_POINTER;
    return IsEqualGUID(*f, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
  }
  STDMETHODIMP QueryPreferredFormat(GUID* f) override { return GetTimeFormat(f); }
  STDMETHODIMP GetTimeFormat(GUID* f) override {
    if (f == nullptr) return E_POINTER;
    *f = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  STDMETHODIMP IsUsingTimeFormat(const GUID* f) override { return IsFormatSupported(f); }
  STDMETHODIMP SetTimeFormat(const GUID* f) override {
    if (f == nullptr) return E_POINTER;
    return IsEqualGUID(*f, TIME_FORMAT_MEDIA_TIME) ? S_OK : E_INVALIDARG;
  }
  STDMETHODIMP GetDuration(LONGLONG* d) override {
    if (d == nullptr) return E_POINTER;
    LONGLONG earliest = 0, latest = 0;
    if (FAILED(GetAvailable(&earliest, &latest))) return E_UNEXPECTED;
    *d = latest - earliest;
    return S_OK;
  }
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override {
    if (stop == nullptr) return E_POINTER;
    LONGLONG earliest = 0;
    return GetAvailable(&earliest, stop);
  }
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override {
    if (current == nullptr) return E_POINTER;
    CAutoLock hold(&m_cStateLock);
    if (buffer_ == nullptr || m_iPins == 0) return E_UNEXPECTED;
    *current = static_cast<SbeSourceOutput*>(m_paStreams[0])->LastStart();
    return S_OK;
  }
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                 const GUID* sourceFormat) override {
    if (target == nullptr) return E_POINTER;
    if ((targetFormat && !IsEqualGUID(*targetFormat, TIME_FORMAT_MEDIA_TIME)) ||
        (sourceFormat && !IsEqualGUID(*sourceFormat, TIME_FORMAT_MEDIA_TIME))) {
      return E_INVALIDARG;
    }
    *target = source;
    return S_OK;
  }
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) override {
    const DWORD how = currentFlags & AM_SEEKING_PositioningBitsMask;
    if (how == AM_SEEKING_NoPositioning) return S_OK;
    if (current == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> seeking(seekLock_);
    LONGLONG earliest = 0, latest = 0;
    if (FAILED(GetAvailable(&earliest, &latest))) return E_UNEXPECTED;
    LONGLONG target = *current;
    if (how == AM_SEEKING_RelativePositioning) {
      LONGLONG now = 0;
      GetCurrentPosition(&now);
      target += now;
    } else if (how != AM_SEEKING_AbsolutePositioning) {
      return E_INVALIDARG;
    }
    target = std::clamp(target, earliest, latest);
    // The samples from the target on play from the graph's current stream time on.
    REFERENCE_TIME streamNow = 0;
    if (FAILED(StreamTime(streamNow))) streamNow = 0;
    FILTER_STATE state = State_Stopped;
    {
      CAutoLock hold(&m_cStateLock);
      state = m_State;
      if (state != State_Running) streamNow = pausedAt_;
    }
    const REFERENCE_TIME offset = streamNow - target;
    for (SbeSourceOutput* pin : Outputs()) {
      pin->Restart(state == State_Running, [&] { pin->Place(buffer_->SeekSequence(pin->Stream(), target), offset); });
    }
    if (currentFlags & AM_SEEKING_ReturnTime) *current = target;
    return S_OK;
  }
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override {
    if (current != nullptr && FAILED(GetCurrentPosition(current))) return E_UNEXPECTED;
    if (stop != nullptr && FAILED(GetStopPosition(stop))) return E_UNEXPECTED;
    return S_OK;
  }
  STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
    std::shared_ptr<SbeBuffer> buffer = Buffer();
    if (buffer == nullptr) return E_UNEXPECTED;
    LONGLONG e = 0, l = 0;
    buffer->Available(&e, &l);
    if (earliest != nullptr) *earliest = e;
    if (latest != nullptr) *latest = l;
    return S_OK;
  }
  STDMETHODIMP SetRate(double rate) override { return rate == 1.0 ? S_OK : E_NOTIMPL; }
  STDMETHODIMP GetRate(double* rate) override {
    if (rate == nullptr) return E_POINTER;
    *rate = 1.0;
    return S_OK;
  }
  STDMETHODIMP GetPreroll(LONGLONG* preroll) override {
    if (preroll == nullptr) return E_POINTER;
    *preroll = 0;
    return S_OK;
  }

  // Paused stream time is kept so a seek while paused starts where the pause stands.
  STDMETHODIMP Pause() override {
    {
      CAutoLock hold(&m_cStateLock);
      if (m_State == State_Running) {
        REFERENCE_TIME now = 0;
        if (SUCCEEDED(CBaseFilter::StreamTime(now))) pausedAt_ = now;
      }
    }
    return CSource::Pause();
  }

 private:
  std::shared_ptr<SbeBuffer> Buffer() {
    CAutoLock hold(&m_cStateLock);
    return buffer_;
  }
  std::vector<SbeSourceOutput*> Outputs() {
    CAutoLock hold(&m_cStateLock);
    std::vector<SbeSourceOutput*> out;
    for (int i = 0; i < m_iPins; ++i) out.push_back(static_cast<SbeSourceOutput*>(m_paStreams[i]));
    return out;
  }
  // Under the state lock, stopped: every output starts at the sync point before `t`.
  void PlaceAll(REFERENCE_TIME t, REFERENCE_TIME streamNow) {
    for (int i = 0; i < m_iPins; ++i) {
      auto* pin = static_cast<SbeSourceOutput*>(m_paStreams[i]);
      pin->Place(buffer_->SeekSequence(pin->Stream(), t), streamNow - t);
    }
  }

  std::mutex seekLock_;
  ClockAdvisor clock_;
  std::shared_ptr<SbeBuffer> buffer_;  // guarded by the state lock
  REFERENCE_TIME pausedAt_ = 0;        // guarded by the state lock
};

const StockFilterRegistration kStreamBufferSource({CLSID_StreamBufferSource,
                                                   L"SBESource",
                                                   kMeritDoNotUse,
                                                   CLSID_LegacyAmFilterCategory,
                                                   {{true, false, true, {{GUID_NULL, GUID_NULL}}}},
                                                   &CreateBaseFilter<StreamBufferSource>,
                                                   {},
                                                   {}});

}  // namespace
}  // namespace zel_platform
