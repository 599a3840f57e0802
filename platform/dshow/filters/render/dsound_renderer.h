// dsound_renderer.h — the "Default DirectSound Device" stock filter (CLSID_DSoundRender): the
// audio renderer. Where the machine can play sound (audio/audio_sink.h: a PulseAudio server,
// else ALSA's default device) it plays its PCM there; otherwise, or once the device is lost,
// it consumes PCM at the rate of the clock, so a graph plays as long as its audio lasts.
//
// Playing to a device:
// - The device is opened when the filter leaves Stopped and closed when it stops. Samples are
//   written as they come (the device's buffer, about 100 ms, paces the stream); while paused
//   the first sample is held and the device holds what it has.
// - The reference clock follows the device: after each write, and every 10 ms on a follower
//   thread of its own while the device is open (a write may wait long for a device that is
//   slow to start), the clock's lag behind the platform clock is set so that stream time is
//   what the device has played (its latency included), so the video renderers present in step
//   with what is heard.
// - Volume and balance scale the samples before they are written.
// - Pause corks the device, Run resumes it, a flush (seek) or Stop drops what it has queued.
// - When the server goes away, the rest of the stream is consumed on the clock as without a
//   device; the graph runs on to EC_COMPLETE.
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
// volume, balance, the end time of the last sample, the device and the stream time its count
// starts from; the device is written with m_audioLock released (a shared reference keeps it
// alive), so Stop and BeginFlush can interrupt a write that waits for room. The clock has its
// own locks.
#pragma once

#include <control.h>

#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "audio/audio_sink.h"
#include "base/renbase.h"
#include "dshow/filters/render/clock_advisor.h"
#include "dshow/filters/render/seeking_passthru.h"

namespace zel_platform {

class DSoundRenderer : public CBaseRenderer, public IBasicAudio, public IReferenceClock, public IMediaSeeking {
 public:
  DSoundRenderer(LPUNKNOWN pUnk, HRESULT* phr);
  ~DSoundRenderer() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CBaseRenderer
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
  HRESULT Receive(IMediaSample* pMediaSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT OnStartStreaming() override;
  HRESULT OnStopStreaming() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // The device it plays to ("pulse", "alsa"), "" when it consumes PCM on the clock.
  std::string SinkName();
  static DSoundRenderer* FromUnknown(IUnknown* unknown);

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
  std::shared_ptr<AudioSink> Sink();
  // Drops the device after it was lost; the stream goes on on the clock.
  void LoseSink(const std::shared_ptr<AudioSink>& sink);
  // Sets the clock's lag from what the device has played (streaming thread).
  void FollowDevice(AudioSink& sink);

  ClockAdvisor m_clock;
  CCritSec m_audioLock;
  LONG m_volume = 0;
  LONG m_balance = 0;
  WAVEFORMATEX m_format{};            // the connection's (m_audioLock)
  bool m_float = false;
  std::shared_ptr<AudioSink> m_sink;  // null: no device (m_audioLock)
  bool m_segmentKnown = false;        // the stream time the device's count starts from is set
  REFERENCE_TIME m_segmentStart = 0;
  std::vector<uint8_t> m_scratch;     // the samples scaled (streaming thread)
  // The follower thread (see the opening comment): started and joined by the state changes.
  void StopFollowing();
  std::thread m_follower;
  HANDLE m_followStop = nullptr;      // set: the follower ends
  bool m_haveEnd = false;             // a timed sample arrived since the last Stop
  REFERENCE_TIME m_lastEnd = 0;       // its end, in stream time
};

}  // namespace zel_platform
