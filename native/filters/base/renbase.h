// renbase.h — CBaseRenderer, a filter with one input pin that presents each sample at its time
// on the reference clock.
//
// The derived renderer gives CheckMediaType and DoRenderSample (and may hook SetMediaType,
// CompleteConnect, BreakConnect, OnReceiveFirstSample, OnStartStreaming, OnStopStreaming).
//
// Receive runs on the upstream streaming thread and blocks: while paused it holds the sample
// (OnReceiveFirstSample shows it) until the filter runs, stops or flushes; while running it
// waits until the clock reaches the filter's start time plus the sample's start time, then
// calls DoRenderSample. A sample without a time, or a filter without a clock, is rendered at
// once. Stop and BeginFlush release a waiting Receive without rendering. A sample that brings
// a new media type goes to the renderer's SetMediaType first (on the streaming thread).
//
// End of stream: EC_COMPLETE goes to the graph once per run, when end of stream arrives while
// running, or at Run after it arrived while paused; a renderer whose input is not connected
// completes at Run, and one whose input lets go while it runs (the filter upstream left the
// graph) completes then. The filter answers IAMFilterMiscFlags as a renderer, so the graph
// manager counts it when it waits for EC_COMPLETE.
//
// Pause is complete (GetState answers S_OK rather than VFW_S_STATE_INTERMEDIATE) once a sample
// or end of stream has arrived, or when the input is not connected.
//
// Locks: m_InterfaceLock is the filter lock (state, connection). m_RendererLock guards the
// streaming state below; Receive waits with neither held.
#pragma once

#include "base/amfilter.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
 public:
  CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR Name);

  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP QueryId(LPWSTR* Id) override { return AMGetWideString(L"In", Id); }

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;

  // The type checks and streaming checks of the base input pin, for the renderer.
  HRESULT ReceiveChecks(IMediaSample* pSample) { return CBaseInputPin::Receive(pSample); }

 protected:
  CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter, public IAMFilterMiscFlags {
  friend class CRendererInputPin;

 public:
  CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CBaseRenderer() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME StartTime) override;
  STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;

  // What the derived renderer decides.
  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  virtual HRESULT DoRenderSample(IMediaSample* pMediaSample) = 0;
  virtual HRESULT SetMediaType(const CMediaType* /*pmt*/) { return S_OK; }
  virtual HRESULT BreakConnect() { return S_OK; }
  virtual HRESULT CompleteConnect(IPin* /*pReceivePin*/) { return S_OK; }
  virtual void OnReceiveFirstSample(IMediaSample* /*pMediaSample*/) {}
  virtual HRESULT OnStartStreaming() { return S_OK; }
  virtual HRESULT OnStopStreaming() { return S_OK; }

  // The streaming path (upstream thread).
  virtual HRESULT Receive(IMediaSample* pMediaSample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();

  CBasePin* InputPin() { return GetPin(0); }
  BOOL IsEndOfStream();
  // Samples rendered since the filter last left Stopped.
  LONG RenderedCount();

 protected:
  enum class Wait { Render, Abandon };
  // Blocks until pSample is due, or until stop or flush says to drop it.
  Wait WaitForRenderTime(IMediaSample* pSample);
  void SendEndOfStream();  // under m_RendererLock
  void Wake();             // under m_RendererLock

  CCritSec m_InterfaceLock;       // the filter lock
  CCritSec m_RendererLock;        // guards the streaming state below
  CRendererInputPin* m_pInputPin = nullptr;  // owned
  HANDLE m_evWake;                // manual reset: the streaming state changed
  HANDLE m_evComplete;            // manual reset: the pause transition is complete
  FILTER_STATE m_renderState = State_Stopped;  // m_State as the streaming thread sees it
  REFERENCE_TIME m_renderStart = 0;            // the start time given to Run
  bool m_bFlushing = false;
  bool m_bEOS = false;            // end of stream arrived this run
  bool m_bEOSDelivered = false;   // EC_COMPLETE sent this run
  bool m_bStreaming = false;      // OnStartStreaming was called
  LONG m_rendered = 0;
};
