// dsound_renderer.cpp — the "Default DirectSound Device" stock filter.
#include "dshow/filters/render/dsound_renderer.h"

#include <mmreg.h>
#include <uuids.h>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"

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
constexpr LONG kFullLeft = -10000;
constexpr LONG kFullRight = 10000;

}  // namespace

DSoundRenderer::DSoundRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseRenderer(CLSID_DSoundRender, NAME("Default DirectSound Device"), pUnk, phr) {}

// Each interface is cast to its own base before it is handed out, because every interface base has
// its own vtable pointer. IDispatch is reached through IBasicAudio, which derives from it; other
// ids go to the renderer base.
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
  // These fields all lie within the 16 bytes of PCMWAVEFORMAT whose presence was just checked, so
  // a block without cbSize can be read this far but no further.
  if (wfx->nChannels == 0 || wfx->nSamplesPerSec == 0 || wfx->nBlockAlign == 0 || wfx->wBitsPerSample == 0) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (wfx->wFormatTag != WAVE_FORMAT_PCM && wfx->wFormatTag != WAVE_FORMAT_EXTENSIBLE) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Produces no output; it only records where the sample ends, which EndOfStream later uses as the
// time to wait for.
HRESULT DSoundRenderer::DoRenderSample(IMediaSample* pMediaSample) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  HRESULT hr = pMediaSample->GetTime(&start, &stop);
  // Only S_OK means both times are valid. A sample with a start but no stop time, or with no
  // times, leaves the previous end in place.
  if (hr == S_OK) {
    CAutoLock lock(&m_audioLock);
    m_lastEnd = stop;
    m_haveEnd = true;
  }
  return S_OK;
}

// Leaving Stopped starts a new run, so the end time of the previous run is forgotten before the
// base class changes state; otherwise an end of stream without timed samples would wait for a
// stale time. A pause while running keeps the end, since the same stream goes on.
STDMETHODIMP DSoundRenderer::Pause() {
  {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Stopped) {
      CAutoLock audio(&m_audioLock);
      m_haveEnd = false;
    }
  }
  return CBaseRenderer::Pause();
}

// Each pass reads the last end, the state and the clock afresh, because all of them may change
// while the thread sleeps. The audio lock and the renderer lock are taken one after the other, not
// nested, and neither is held during a wait. Leaving the loop by break passes end of stream on to
// the base class.
HRESULT DSoundRenderer::EndOfStream() {
  // The last buffer plays out before the stream counts as complete.
  for (;;) {
    REFERENCE_TIME due = 0;
    {
      CAutoLock audio(&m_audioLock);
      // Without a timed sample there is no end to wait for, so the stream completes at once.
      if (!m_haveEnd) break;
      due = m_lastEnd;
    }
    FILTER_STATE state;
    {
      CAutoLock render(&m_RendererLock);
      // Reset before the state is read and under the renderer lock: a wake-up set after this point
      // stays set and ends the wait below at once, rather than being lost.
      ResetEvent(m_evWake);
      // A flush or stop abandons the wait, and the base class is not told of the end of stream.
      if (m_bFlushing || m_renderState == State_Stopped) return S_OK;
      state = m_renderState;
      // Turns stream time into clock time: an end at 30,000,000 in a run that started at
      // 500,000,000 is due at 530,000,000.
      due += m_renderStart;
    }
    if (state == State_Paused) {
      // While paused there is no moment to count down to, so only the event ends this wait; the
      // next pass then reads the new state and start time.
      WaitForSingleObject(m_evWake, INFINITE);
      continue;
    }
    IReferenceClock* clock = nullptr;
    GetSyncSource(&clock);
    if (clock == nullptr) break;
    REFERENCE_TIME now = 0;
    HRESULT hr = clock->GetTime(&now);
    clock->Release();
    if (FAILED(hr) || now >= due) break;
    // Rounds 100 ns units up to whole milliseconds: 15,001 units give 2 ms. Rounding down would
    // turn the last fraction of a millisecond into zero-length waits and spin the loop.
    const REFERENCE_TIME ms = (due - now + 9999) / 10000;
    // The cap keeps a long wait from being cut off by the cast or taken for INFINITE. Waking early
    // is harmless, as the loop works out the remaining time again.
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
  // A refused value leaves the stored volume as it was. An accepted one is only kept for
  // get_Volume; rendering does not read it.
  if (lVolume < kSilence || lVolume > 0) return E_INVALIDARG;
  CAutoLock lock(&m_audioLock);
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
  // HEVENT is an integer type in the DirectShow headers, while the advise list keeps a HANDLE,
  // hence the cast.
  return m_clock.AdviseTime(baseTime, streamTime, reinterpret_cast<HANDLE>(hEvent), pdwAdviseCookie);
}

STDMETHODIMP DSoundRenderer::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                            HSEMAPHORE hSemaphore, DWORD_PTR* pdwAdviseCookie) {
  return m_clock.AdvisePeriodic(startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore), pdwAdviseCookie);
}

}  // namespace zel_platform
