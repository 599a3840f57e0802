// dsound_renderer.cpp — the "Default DirectSound Device" stock filter.
#include "dshow/filters/render/dsound_renderer.h"

#include <mmreg.h>
#include <uuids.h>

#include <cstring>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "kernel/clock.h"

namespace zel_platform {

namespace {

// Found by the device enumerator among the audio renderers, and by name in the graph.
const StockFilterRegistration kDSoundRenderer({CLSID_DSoundRender,
                                               L"Default DirectSound Device",
                                               kMeritPreferred,
                                               CLSID_AudioRendererCategory,
                                               {{false, true, false, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}}},
                                               &CreateBaseFilter<DSoundRenderer>,
                                               {},
                                               {}});

constexpr LONG kSilence = -10000;
// The clock moves to the device's position only when they differ by more than this, so the
// jitter of the device's reports does not shake it.
constexpr REFERENCE_TIME kFollowTolerance = 2 * 10000;
constexpr LONG kFullLeft = -10000;
constexpr LONG kFullRight = 10000;

}  // namespace

// The stop event is manual-reset and starts unset: once set it stays set until StopFollowing
// clears it, so the follower cannot miss it between two waits.
DSoundRenderer::DSoundRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseRenderer(CLSID_DSoundRender, NAME("Default DirectSound Device"), pUnk, phr),
      m_followStop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// The follower waits on m_followStop, so it has to be joined before the handle is closed.
DSoundRenderer::~DSoundRenderer() {
  StopFollowing();
  CloseHandle(m_followStop);
}

// Does nothing when no follower runs, so every state change may call it. Call it without
// m_audioLock or m_RendererLock: the follower takes both in turn, and the join would wait for a
// thread that waits for the caller.
void DSoundRenderer::StopFollowing() {
  if (!m_follower.joinable()) return;
  SetEvent(m_followStop);
  m_follower.join();
  // Cleared only after the join; otherwise the next follower would find the event set and end at
  // its first wait.
  ResetEvent(m_followStop);
}

STDMETHODIMP DSoundRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), ppv);
  if (riid == IID_IDispatch) return GetInterface(static_cast<IDispatch*>(this), ppv);
  if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT DSoundRenderer::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Audio) || !IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_PCM) ||
      !IsEqualGUID(*pmt->FormatType(), FORMAT_WaveFormatEx)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The leading PCMWAVEFORMAT part is all PCM needs; cbSize may be missing.
  if (pmt->FormatLength() < sizeof(PCMWAVEFORMAT)) return VFW_E_TYPE_NOT_ACCEPTED;
  const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(pmt->Format());
  if (wfx->nChannels == 0 || wfx->nSamplesPerSec == 0 || wfx->nBlockAlign == 0 || wfx->wBitsPerSample == 0) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (wfx->wFormatTag != WAVE_FORMAT_PCM && wfx->wFormatTag != WAVE_FORMAT_EXTENSIBLE) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// The result carries no reference of its own, so the caller must hold `unknown` for as long as it
// uses the filter.
DSoundRenderer* DSoundRenderer::FromUnknown(IUnknown* unknown) {
  return StockFilterFromUnknown<DSoundRenderer, CBaseFilter>(unknown, CLSID_DSoundRender);
}

HRESULT DSoundRenderer::SetMediaType(const CMediaType* pmt) {
  const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(pmt->Format());
  CAutoLock lock(&m_audioLock);
  m_format = *reinterpret_cast<const WAVEFORMATEX*>(pmt->Format());
  // Only the WAVEFORMATEX part is kept, so the copy must not announce extension bytes behind it.
  m_format.cbSize = 0;
  m_float = false;
  // SubFormat lies in the extension, so the length is checked before it is read. An extensible tag
  // on a shorter block is treated as integer PCM.
  if (wfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE && pmt->FormatLength() >= sizeof(WAVEFORMATEXTENSIBLE)) {
    m_float = IsEqualGUID(reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfx)->SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  }
  return S_OK;
}

std::string DSoundRenderer::SinkName() {
  CAutoLock lock(&m_audioLock);
  return m_sink ? m_sink->Name() : std::string();
}

std::shared_ptr<AudioSink> DSoundRenderer::Sink() {
  CAutoLock lock(&m_audioLock);
  return m_sink;
}

void DSoundRenderer::LoseSink(const std::shared_ptr<AudioSink>& sink) {
  CAutoLock lock(&m_audioLock);
  // Compared first, because a restart may have put a new device in place while the caller was
  // still writing to the old one. Once m_sink is null, Receive takes the clock path from the next
  // sample on.
  if (m_sink == sink) m_sink.reset();
}

HRESULT DSoundRenderer::OnStartStreaming() {
  WAVEFORMATEX format;
  bool isFloat;
  {
    CAutoLock lock(&m_audioLock);
    format = m_format;
    isFloat = m_float;
  }
  // Opened from copies of the format, with m_audioLock released, so a slow open does not hold up
  // the volume methods or Sink(). A null result is no error: streaming starts all the same and the
  // clock paces it.
  std::shared_ptr<AudioSink> sink(OpenAudioSink(format, isFloat));
  const bool playing = sink != nullptr;
  {
    CAutoLock lock(&m_audioLock);
    m_sink = std::move(sink);
    m_segmentKnown = false;
  }
  // A std::thread that is still joinable must not be assigned to (that terminates the process), so
  // an earlier follower is ended first.
  StopFollowing();
  if (playing) {
    m_follower = std::thread([this] {
      // The wait is both the 10 ms period and the stop signal: any result but a time-out ends the
      // thread. The device is fetched anew each round, so one that was lost is no longer asked.
      while (WaitForSingleObject(m_followStop, 10) == WAIT_TIMEOUT) {
        if (std::shared_ptr<AudioSink> s = Sink()) FollowDevice(*s);
      }
    });
  }
  return S_OK;
}

HRESULT DSoundRenderer::OnStopStreaming() {
  StopFollowing();
  std::shared_ptr<AudioSink> sink;
  {
    CAutoLock lock(&m_audioLock);
    // Taken out under the lock but flushed and released outside it. The device object goes away
    // with its last shared reference, which may still be held by a write in progress.
    sink.swap(m_sink);
  }
  if (sink) sink->Flush();
  return S_OK;
}

STDMETHODIMP DSoundRenderer::Stop() {
  // A write waiting for room in the device lets go first, so the streaming thread can leave.
  if (std::shared_ptr<AudioSink> sink = Sink()) sink->Interrupt();
  return CBaseRenderer::Stop();
}

STDMETHODIMP DSoundRenderer::Run(REFERENCE_TIME tStart) {
  HRESULT hr = CBaseRenderer::Run(tStart);
  if (SUCCEEDED(hr)) {
    if (std::shared_ptr<AudioSink> sink = Sink()) sink->Pause(false);
  }
  return hr;
}

HRESULT DSoundRenderer::BeginFlush() {
  HRESULT hr = CBaseRenderer::BeginFlush();
  if (std::shared_ptr<AudioSink> sink = Sink()) {
    sink->Flush();  // what was queued before the seek is not heard
    CAutoLock lock(&m_audioLock);
    // The next timed sample sets m_segmentStart again; until then FollowDevice leaves the lag as
    // it is.
    m_segmentKnown = false;
  }
  return hr;
}

// With a device the sample goes to it as soon as the filter runs: the device's buffer paces
// the stream, and the clock follows what it has played. Without one, the renderer base waits
// for each sample's time on the clock.
HRESULT DSoundRenderer::Receive(IMediaSample* pMediaSample) {
  if (!Sink()) return CBaseRenderer::Receive(pMediaSample);
  HRESULT hr = m_pInputPin->ReceiveChecks(pMediaSample);
  // S_FALSE is passed upstream as well as errors; only S_OK lets the sample through.
  if (hr != S_OK) return hr;
  for (;;) {
    FILTER_STATE state;
    {
      CAutoLock render(&m_RendererLock);
      if (m_bEOS) return VFW_E_SAMPLE_REJECTED_EOS;
      // Reset before the state is read: a wake-up that comes after this point still ends the wait
      // below, while a reset after the checks could erase it and leave the thread waiting.
      ResetEvent(m_evWake);
      if (m_bFlushing) return S_OK;
      if (m_renderState == State_Stopped) return VFW_E_WRONG_STATE;
      state = m_renderState;
      if (state == State_Paused) SetEvent(m_evComplete);  // a sample is here: paused is complete
    }
    if (state == State_Running) break;
    WaitForSingleObject(m_evWake, INFINITE);
  }
  // Called without m_RendererLock, since the write may block for long and FollowDevice takes that
  // lock itself.
  hr = DoRenderSample(pMediaSample);
  CAutoLock render(&m_RendererLock);
  ++m_rendered;
  return hr;
}

HRESULT DSoundRenderer::DoRenderSample(IMediaSample* pMediaSample) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  HRESULT hr = pMediaSample->GetTime(&start, &stop);
  WAVEFORMATEX format;
  bool isFloat;
  LONG volume, balance;
  std::shared_ptr<AudioSink> sink;
  {
    CAutoLock lock(&m_audioLock);
    // A sample with a start but no stop time answers with another success code, so it still plays
    // but sets neither the segment start nor the end. The end is noted even without a device,
    // because EndOfStream waits for it.
    if (hr == S_OK) {
      m_lastEnd = stop;
      m_haveEnd = true;
      if (!m_segmentKnown) {
        m_segmentStart = start;  // the device counts what it plays from this sample on
        m_segmentKnown = true;
      }
    }
    sink = m_sink;
    format = m_format;
    isFloat = m_float;
    volume = m_volume;
    balance = m_balance;
  }
  if (!sink) return S_OK;
  BYTE* data = nullptr;
  const long length = pMediaSample->GetActualDataLength();
  if (FAILED(pMediaSample->GetPointer(&data)) || data == nullptr || length <= 0) return S_OK;
  // Scaled in a copy: the sample's buffer belongs to upstream, which may still use its contents.
  m_scratch.assign(data, data + length);
  ApplyVolume(m_scratch.data(), m_scratch.size(), format, isFloat, volume, balance);
  bool lost = false;
  // A failed write does not fail the stream: upstream gets S_OK either way, and the device is
  // given up only when it reports itself lost.
  if (!sink->Write(m_scratch.data(), m_scratch.size(), &lost)) {
    if (lost) LoseSink(sink);
    return S_OK;
  }
  FollowDevice(*sink);
  return S_OK;
}

// Runs on both the streaming thread and the follower. The two locks are taken one after the other,
// never nested.
void DSoundRenderer::FollowDevice(AudioSink& sink) {
  int64_t heard = 0;
  if (!sink.Played(&heard)) return;
  REFERENCE_TIME segment;
  {
    CAutoLock lock(&m_audioLock);
    if (!m_segmentKnown) return;
    segment = m_segmentStart;
  }
  REFERENCE_TIME base;
  {
    CAutoLock render(&m_RendererLock);
    // While paused the platform clock moves on and the device's count does not, so a lag computed
    // now would keep growing.
    if (m_renderState != State_Running) return;
    base = m_renderStart;
  }
  // Stream time now should be what the device has played: the clock lags the platform by the rest.
  const REFERENCE_TIME lag = NowIn100ns() - base - (segment + heard);
  // Example: platform time 20,000,000, run start 10,000,000, segment 0 and 9,000,000 heard give a
  // lag of 1,000,000 (100 ms); the clock then reads 19,000,000, which is stream time 9,000,000. A
  // later result of 1,015,000 is within the tolerance of 20,000 and ignored; 1,030,000 is set.
  const REFERENCE_TIME current = m_clock.Lag();
  if (lag - current > kFollowTolerance || current - lag > kFollowTolerance) m_clock.SetLag(lag);
}

STDMETHODIMP DSoundRenderer::Pause() {
  bool wasRunning = false;
  {
    CAutoLock lock(&m_InterfaceLock);
    // Read before the base call, which changes m_State.
    wasRunning = m_State == State_Running;
    if (m_State == State_Stopped) {
      CAutoLock audio(&m_audioLock);
      // Leaving Stopped forgets the previous run's end; otherwise a run that brings no timed
      // sample would wait for it in EndOfStream.
      m_haveEnd = false;
    }
  }
  HRESULT hr = CBaseRenderer::Pause();
  if (wasRunning) {
    if (std::shared_ptr<AudioSink> sink = Sink()) sink->Pause(true);  // the device holds what it has
  }
  return hr;
}

HRESULT DSoundRenderer::EndOfStream() {
  // A stream shorter than the device waits for before it starts still plays.
  if (std::shared_ptr<AudioSink> sink = Sink()) sink->Finish();
  // The last buffer plays out before the stream counts as complete.
  for (;;) {
    REFERENCE_TIME due = 0;
    {
      CAutoLock audio(&m_audioLock);
      if (!m_haveEnd) break;
      due = m_lastEnd;
    }
    FILTER_STATE state;
    {
      CAutoLock render(&m_RendererLock);
      ResetEvent(m_evWake);
      // Leaves without the base's EndOfStream, so a stream that is flushed or stopped here is not
      // reported as complete.
      if (m_bFlushing || m_renderState == State_Stopped) return S_OK;
      state = m_renderState;
      // From stream time to clock time: an end of 50,000,000 with a run start of 10,000,000 is due
      // at 60,000,000. Computed anew each round, because a pause and a new Run change the start.
      due += m_renderStart;
    }
    if (state == State_Paused) {
      WaitForSingleObject(m_evWake, INFINITE);
      continue;
    }
    IReferenceClock* clock = nullptr;
    GetSyncSource(&clock);
    // Without a sync source there is nothing to wait on, so the stream completes at once. The
    // graph's clock is asked rather than m_clock, as the graph may use another.
    if (clock == nullptr) break;
    REFERENCE_TIME now = 0;
    HRESULT hr = clock->GetTime(&now);
    clock->Release();
    if (FAILED(hr) || now >= due) break;
    // Rounded up to whole milliseconds: 15,000 units left become 2 ms. Rounding down would turn
    // the last fraction into waits of 0 and a busy loop. The clock may lag further meanwhile, so
    // the loop checks the time again after the wait.
    const REFERENCE_TIME ms = (due - now + 9999) / 10000;
    // The cap keeps a very long wait from being cut short by the cast or read as INFINITE; the
    // next round waits for the rest.
    WaitForSingleObject(m_evWake, ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(ms));
  }
  return CBaseRenderer::EndOfStream();
}

// ---- IDispatch: no type library --------------------------------------------------------------

STDMETHODIMP DSoundRenderer::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo != nullptr) *pctinfo = 0;
  return E_NOTIMPL;
}
STDMETHODIMP DSoundRenderer::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo != nullptr) *ppTInfo = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP DSoundRenderer::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
STDMETHODIMP DSoundRenderer::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

// ---- IBasicAudio ------------------------------------------------------------------------------

STDMETHODIMP DSoundRenderer::put_Volume(LONG lVolume) {
  if (lVolume < kSilence || lVolume > 0) return E_INVALIDARG;
  CAutoLock lock(&m_audioLock);
  // Takes effect with the next sample rendered; what the device has already queued keeps the old
  // volume.
  m_volume = lVolume;
  return S_OK;
}

STDMETHODIMP DSoundRenderer::get_Volume(LONG* plVolume) {
  if (plVolume == nullptr) return E_POINTER;
  CAutoLock lock(&m_audioLock);
  *plVolume = m_volume;
  return S_OK;
}

STDMETHODIMP DSoundRenderer::put_Balance(LONG lBalance) {
  if (lBalance < kFullLeft || lBalance > kFullRight) return E_INVALIDARG;
  CAutoLock lock(&m_audioLock);
  m_balance = lBalance;
  return S_OK;
}

STDMETHODIMP DSoundRenderer::get_Balance(LONG* plBalance) {
  if (plBalance == nullptr) return E_POINTER;
  CAutoLock lock(&m_audioLock);
  *plBalance = m_balance;
  return S_OK;
}

// ---- IReferenceClock --------------------------------------------------------------------------

STDMETHODIMP DSoundRenderer::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                        DWORD_PTR* pdwAdviseCookie) {
  // The handle stays the caller's and must remain open until the advise has fired or Unadvise has
  // returned.
  return m_clock.AdviseTime(baseTime, streamTime, reinterpret_cast<HANDLE>(hEvent), pdwAdviseCookie);
}

STDMETHODIMP DSoundRenderer::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                            HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) {
  return m_clock.AdvisePeriodic(startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore), pdwAdviseCookie);
}

}  // namespace zel_platform
