// dsound_renderer.h — the "Default DirectSound Device" stock filter (CLSID_DSoundRender): the
// audio renderer. There is no sound device behind it: it takes PCM and consumes it at the
// rate of the clock, so a graph plays as long as its audio lasts.
//
// What it does:
// - Accepts MEDIATYPE_Audio / MEDIASUBTYPE_PCM with a WAVEFORMATEX format block.
// - Is the graph's reference clock when it is in the graph (IReferenceClock: the platform's one
//   clock, see clock_advisor.h), so the graph manager picks it as the sync source.
// - Presents each sample at its start time (renderer base); at end of stream it waits until
//   the end time of the last sample has been reached, as the last buffer plays out, and then
//   posts EC_COMPLETE.
// - IMediaSeeking is handed upstream (seeking_passthru.h).
// - IBasicAudio: volume -10000 (silence) to 0 (full) in hundredths of a decibel, balance
//   -10000 (left) to 10000 (right); values outside are refused with E_INVALIDARG. The IDispatch
//   methods answer E_NOTIMPL.
//
// Threads and locks: streaming runs on the upstream thread (renderer base). m_audioLock guards
// volume, balance and the end time of the last sample; the clock has its own locks.
#pragma once

#include <control.h>

#include "base/renbase.h"
#include "dshow/filters/render/clock_advisor.h"
#include "dshow/filters/render/seeking_passthru.h"

namespace zel_platform {

class DSoundRenderer : public CBaseRenderer, public IBasicAudio, public IReferenceClock, public IMediaSeeking {
 public:
  DSoundRenderer(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CBaseRenderer
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
  HRESULT EndOfStream() override;
  STDMETHODIMP Pause() override;

  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // IBasicAudio
  STDMETHODIMP put_Volume(LONG lVolume) override;
  STDMETHODIMP get_Volume(LONG* plVolume) override;
  STDMETHODIMP put_Balance(LONG lBalance) override;
  STDMETHODIMP get_Balance(LONG* plBalance) override;

  // IReferenceClock
  STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override { return m_clock.GetTime(pTime); }
  STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                          DWORD_PTR* pdwAdviseCookie) override;
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                              DWORD_PTR* pdwAdviseCookie) override;
  STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override { return m_clock.Unadvise(dwAdviseCookie); }

  // IMediaSeeking: handed to the pin that feeds the input.
  IPin* SeekingInput() { return InputPin(); }
  ZEL_SEEKING_PASSTHRU

 private:
  ClockAdvisor m_clock;
  CCritSec m_audioLock;
  LONG m_volume = 0;
  LONG m_balance = 0;
  bool m_haveEnd = false;             // a timed sample arrived since the last Stop
  REFERENCE_TIME m_lastEnd = 0;       // its end, in stream time
};

}  // namespace zel_platform
