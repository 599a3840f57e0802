// sample_grabber.h — the "Sample Grabber" stock filter (CLSID_SampleGrabber): an in-place
// transform that lets an application see every sample that passes, through ISampleGrabber.
//
// What it does:
// - Accepts at its input only types that match the type set with SetMediaType (major type,
//   subtype, format type; GUID_NULL in any of them matches anything). The output offers the
//   input's connection type. The output may stay unconnected: samples then end here.
// - For each sample, on the upstream streaming thread and in this order: keeps a copy of its
//   bytes when buffering (SetBufferSamples), calls the callback (SetCallback: mode 0 SampleCB
//   with the sample, mode 1 BufferCB with its bytes; the time is the sample's start plus the
//   segment start, in seconds, 0 for a sample without times), then delivers the sample.
// - A sample that brings a new media type makes it the connected type GetConnectedMediaType
//   answers, before the sample is kept or handed to the callback.
// - Seeking asked of the output pin is handed upstream (seeking_passthru.h).
// - One-shot (SetOneShot): the first sample after the filter leaves Stopped passes, then the
//   filter posts EC_COMPLETE and refuses every further sample (S_FALSE) until it is stopped.
//
// Threads and locks: the streaming path runs under the base class's receive lock. m_grabLock
// guards the accepted and connected types, the buffered copy, the callback and the one-shot
// state; it is held
// while a sample is copied but not while the callback runs (the callback may call back into
// ISampleGrabber, e.g. GetCurrentBuffer, on the streaming thread).
#pragma once

#include <qedit.h>

#include <vector>

#include "base/transip.h"
#include "dshow/filters/render/seeking_passthru.h"

namespace zel_platform {

class SampleGrabber;

// The grabber's output: the in-place output pin, with seeking handed to the pin that feeds the
// grabber's input.
class SampleGrabberOutputPin : public CTransInPlaceOutputPin, public IMediaSeeking {
 public:
  SampleGrabberOutputPin(CTransInPlaceFilter* filter, CBasePin* input, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  IPin* SeekingInput() { return m_input; }
  ZEL_SEEKING_PASSTHRU

 private:
  CBasePin* m_input;  // the filter's input pin; both belong to the filter
};

class SampleGrabber : public CTransInPlaceFilter, public ISampleGrabber {
 public:
  SampleGrabber(LPUNKNOWN pUnk, HRESULT* phr);
  ~SampleGrabber() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISampleGrabber
  STDMETHODIMP SetOneShot(BOOL OneShot) override;
  STDMETHODIMP SetMediaType(const AM_MEDIA_TYPE* pType) override;
  STDMETHODIMP GetConnectedMediaType(AM_MEDIA_TYPE* pType) override;
  STDMETHODIMP SetBufferSamples(BOOL BufferThem) override;
  STDMETHODIMP GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) override;
  STDMETHODIMP GetCurrentSample(IMediaSample** ppSample) override;
  STDMETHODIMP SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) override;

  // CTransInPlaceFilter
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
  HRESULT BreakConnect(PIN_DIRECTION dir) override;
  HRESULT Transform(IMediaSample* pSample) override;
  HRESULT Receive(IMediaSample* pSample) override;
  STDMETHODIMP Pause() override;

 private:
  // The sample's start plus the segment start, in seconds.
  double SampleTimeSeconds(IMediaSample* pSample);

  CCritSec m_grabLock;
  CMediaType m_accepted;                 // GUID_NULL fields: anything
  // A copy of the input's connection type: the callback may ask for it on the streaming
  // thread, where the filter lock must not be taken (Stop holds it while it waits for
  // streaming to end).
  bool m_connected = false;
  CMediaType m_connectedType;
  bool m_oneShot = false;
  bool m_oneShotDone = false;            // the one sample has passed since the last Stop
  bool m_buffering = false;
  bool m_haveBuffer = false;             // m_buffer holds a sample
  std::vector<BYTE> m_buffer;            // the last sample's bytes while buffering
  ISampleGrabberCB* m_callback = nullptr;  // referenced
  LONG m_callbackMode = 0;               // 0 SampleCB, 1 BufferCB
};

}  // namespace zel_platform
