// tees.h — the stock tees: "Infinite Pin Tee" (CLSID_InfTee) and "Smart Tee" (CLSID_SmartTee).
// Each has one input, "Input", and hands every sample on to several outputs.
//
// - Infinite Pin Tee: outputs "Output1", "Output2", ...; whenever the last output connects, a
//   new unconnected one appears, so there is always one free. Every connected output gets the
//   very sample that arrived (outputs offer the input's allocator downstream, read-only), and
//   end of stream, flushes and new segments go to all of them.
// - Smart Tee: two outputs, "Capture" and "Preview". Capture gets each sample as it came;
//   Preview gets a copy without time stamps (so a preview renderer shows it at once), from an
//   allocator of its own; when no preview buffer is free the preview frame is dropped rather
//   than holding up capture.
// Seeking asked of an output (not Preview) is handed upstream (seeking_passthru.h). The Smart
// Tee's "Capture" has IAMStreamControl, so a capture stream can be held while preview goes on.
// Outputs connect only after the input, and offer and accept exactly the input's type; the
// input, once outputs are connected, accepts only a type that their peers accept.
//
// Threads and locks: m_lock is the filter lock (state, connections, creating pins). Streaming
// runs on the upstream thread; the pins are never deleted before the filter, and m_pinsLock
// guards the list itself, which the streaming thread copies before it delivers.
#pragma once

#include <mutex>
#include <vector>

#include "base/amfilter.h"
#include "dshow/filters/render/seeking_passthru.h"
#include "dshow/stream_control.h"

namespace zel_platform {

class TeeFilter;

class TeeInputPin : public CBaseInputPin {
 public:
  TeeInputPin(TeeFilter* filter, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT BreakConnect() override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 private:
  TeeFilter* m_tee;
};

class TeeOutputPin : public CBaseOutputPin, public IMediaSeeking, public IAMStreamControl {
 public:
  // preview: samples go out as untimed copies (Smart Tee's "Preview"); controlled: the output
  // has IAMStreamControl (Smart Tee's "Capture").
  TeeOutputPin(TeeFilter* filter, HRESULT* phr, LPCWSTR name, bool preview, bool controlled = false);

  DECLARE_IUNKNOWN
  // IMediaSeeking on every output but Preview, whose untimed copies have no position.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  IPin* SeekingInput();
  ZEL_SEEKING_PASSTHRU

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;

  STDMETHODIMP StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie) override;
  STDMETHODIMP StopAt(const REFERENCE_TIME* ptStop, BOOL bSendExtra, DWORD dwCookie) override;
  STDMETHODIMP GetInfo(AM_STREAM_INFO* pInfo) override;

  // Streaming thread: the sample as it is (unless stream control holds it), or the preview copy.
  HRESULT DeliverSample(IMediaSample* pSample);
  bool IsPreview() const { return m_preview; }

 private:
  HRESULT DeliverPreviewCopy(IMediaSample* pSample);

  TeeFilter* m_tee;
  bool m_preview;
  bool m_controlled;
  StreamControlGate m_control;
};

class TeeFilter : public CBaseFilter {
  friend class TeeInputPin;
  friend class TeeOutputPin;

 public:
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  TeeInputPin* Input() { return &m_input; }
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;
  // Stream time 0 on the reference clock, as of the last Run (any thread).
  REFERENCE_TIME StartTime();

 protected:
  TeeFilter(LPCTSTR name, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr);
  ~TeeFilter() override;

  // Adds an output (under m_lock).
  TeeOutputPin* AddOutput(LPCWSTR name, bool preview, HRESULT* phr, bool controlled = false);
  // An output just connected (under m_lock): the Infinite Pin Tee adds a free one.
  virtual void OnOutputConnected() {}
  std::vector<TeeOutputPin*> Outputs();
  size_t OutputCount();

  CCritSec m_lock;

 private:
  TeeInputPin m_input;
  std::mutex m_pinsLock;
  std::vector<TeeOutputPin*> m_outputs;  // owned; guarded by m_pinsLock
  std::mutex m_startLock;                // guards m_runStart, the streaming thread's copy of m_tStart
  REFERENCE_TIME m_runStart = 0;
};

class InfTee : public TeeFilter {
 public:
  InfTee(LPUNKNOWN pUnk, HRESULT* phr);

 protected:
  void OnOutputConnected() override;
};

class SmartTee : public TeeFilter {
 public:
  SmartTee(LPUNKNOWN pUnk, HRESULT* phr);
};

}  // namespace zel_platform
