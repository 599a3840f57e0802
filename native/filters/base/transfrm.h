// transfrm.h — CTransformFilter: one input pin, one output pin, and a Transform that makes
// each output sample from an input sample.
//
// What the derived filter decides, and when it is asked:
// - CheckInputType when a type is offered at the input (and CheckTransform against the
//   output's type if the output is already connected);
// - on the output connection: GetMediaType for the types it offers, CheckTransform for each
//   candidate, then CompleteConnect(PINDIR_OUTPUT) and DecideBufferSize for the downstream
//   allocator; CompleteConnect(PINDIR_INPUT) after the input connection;
// - StartStreaming when the filter leaves Stopped with both pins connected, StopStreaming
//   when it stops;
// - for each sample, Receive (on the upstream streaming thread): an output sample from the
//   output allocator with the input's times and flags, Transform(in, out), delivery
//   downstream. Transform answering S_FALSE drops the sample (EC_QUALITY_CHANGE once).
// - EndOfStream, BeginFlush/EndFlush and NewSegment are passed downstream.
//
// Locks: m_csFilter is the filter lock (state and connections). m_csReceive is held for the
// whole of Receive and EndOfStream, and by Stop and Pause around StopStreaming and
// StartStreaming, so a state change never runs beside a sample. Stop first decommits the
// input allocator (releasing an upstream thread blocked on it) and only then waits for the
// receive lock. The output's connection may end while the filter streams (the filter
// downstream stopped and left the graph): it too waits for the receive lock, after the filter
// lock and once its allocator is decommitted, so a sample under way never sees its output
// allocator or type go.
#pragma once

#include <atomic>

#include "base/amfilter.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
  friend class CTransformFilter;

 public:
  CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);

  STDMETHODIMP QueryId(LPWSTR* Id) override { return AMGetWideString(L"In", Id); }

  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT CheckMediaType(const CMediaType* mtIn) override;
  HRESULT SetMediaType(const CMediaType* mt) override;

  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  CMediaType& CurrentMediaType() { return m_mt; }

 protected:
  CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
  friend class CTransformFilter;

 public:
  CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);

  STDMETHODIMP QueryId(LPWSTR* Id) override { return AMGetWideString(L"Out", Id); }

  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  // Waits for the sample under way, which uses the connection's allocator and type.
  HRESULT DisconnectInternal() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT CheckMediaType(const CMediaType* mtOut) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  // The filter's types, once the input is connected.
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

  // Quality messages from downstream: the filter's AlterQuality, else upstream.
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

  CMediaType& CurrentMediaType() { return m_mt; }

 protected:
  CTransformFilter* m_pTransformFilter;
};

class CTransformFilter : public CBaseFilter {
  friend class CTransformInputPin;
  friend class CTransformOutputPin;

 public:
  CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
  ~CTransformFilter() override;

  // Two pins: 0 the input, 1 the output. Made on first use unless the derived constructor
  // made its own (assign m_pInput and m_pOutput).
  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;

  // What the derived filter provides.
  virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut);
  virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
  virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) = 0;
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) = 0;

  virtual HRESULT StartStreaming() { return S_OK; }
  virtual HRESULT StopStreaming() { return S_OK; }
  // S_FALSE (the default): not handled here, pass the message upstream.
  virtual HRESULT AlterQuality(Quality /*q*/) { return S_FALSE; }
  virtual HRESULT SetMediaType(PIN_DIRECTION /*direction*/, const CMediaType* /*pmt*/) { return S_OK; }
  virtual HRESULT CheckConnect(PIN_DIRECTION /*dir*/, IPin* /*pPin*/) { return S_OK; }
  virtual HRESULT BreakConnect(PIN_DIRECTION /*dir*/) { return S_OK; }
  virtual HRESULT CompleteConnect(PIN_DIRECTION /*direction*/, IPin* /*pReceivePin*/) { return S_OK; }

  // The streaming path, called by the input pin with the receive lock held.
  virtual HRESULT Receive(IMediaSample* pSample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  CCritSec* pStateLock() { return &m_csFilter; }

 protected:
  // An output sample with the input sample's times, media times and flags.
  virtual HRESULT InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample);

  bool m_bEOSDelivered = false;   // end of stream sent downstream while unconnected upstream
  // Written by the streaming thread and reset by Pause on the thread that changes the state
  // (a running graph paused while samples flow), so both are atomics.
  std::atomic<bool> m_bSampleSkipped{false};  // the last Transform dropped its sample
  std::atomic<bool> m_bQualityChanged{false};
  CCritSec m_csFilter;            // the filter lock
  CCritSec m_csReceive;           // the streaming lock
  CTransformInputPin* m_pInput = nullptr;    // owned
  CTransformOutputPin* m_pOutput = nullptr;  // owned
};
