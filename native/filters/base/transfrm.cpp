/*
 * Turns each input sample into an output sample by way of the derived filter's Transform. The pins
 * decide little themselves: connection, type and streaming calls go to the filter as well as to
 * the base pin class, and the order of the two matters. Samples and end of stream run under
 * m_csReceive, flushes under m_csFilter. Code that needs both locks takes m_csFilter first; the
 * opposite order could deadlock against Stop. Two flags carry the memory of a dropped sample from
 * one Receive to the next, until Pause clears them.
 */
#include "base/transfrm.h"

#include <cwchar>
#include <new>

// ---- CTransformInputPin -----------------------------------------------------------------------

CTransformInputPin::CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                       LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

// The filter can veto the peer before the base pin looks at it. Only failure codes count as a
// veto; S_FALSE lets the check go on.
HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CheckConnect(pPin);
}

// The filter's answer is ignored, so its hook can't keep a connection from ending.
HRESULT CTransformInputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(pReceivePin);
}

// Only S_OK accepts a type. An S_FALSE from CheckInputType goes back unchanged, although FAILED
// would not catch it.
HRESULT CTransformInputPin::CheckMediaType(const CMediaType* mtIn) {
  HRESULT hr = m_pTransformFilter->CheckInputType(mtIn);
  if (hr != S_OK) return hr;
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  // With the output already connected, a new input type must also convert to the type agreed
  // downstream, or the filter would be left with a pair it can't transform.
  if (out != nullptr && out->IsConnected()) return m_pTransformFilter->CheckTransform(mtIn, &out->CurrentMediaType());
  return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt) {
  HRESULT hr = CBasePin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}

STDMETHODIMP CTransformInputPin::Receive(IMediaSample* pSample) {
  // Taken before the base class looks at the sample, so that the properties the filter's Receive
  // reads through SampleProps belong to this same sample.
  CAutoLock lck(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // Any other answer, S_FALSE included, goes straight back upstream and the sample is not
  // transformed.
  if (hr == S_OK) hr = m_pTransformFilter->Receive(pSample);
  return hr;
}

STDMETHODIMP CTransformInputPin::EndOfStream() {
  // The same lock as Receive: end of stream waits for the sample under way and can't overtake it
  // downstream.
  CAutoLock lck(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CheckStreaming();
  if (hr == S_OK) hr = m_pTransformFilter->EndOfStream();
  return hr;
}

STDMETHODIMP CTransformInputPin::BeginFlush() {
  // Not the receive lock: a Receive under way may hold that while it is blocked downstream, and
  // this flush is what frees it. Waiting for it here would deadlock.
  CAutoLock lck(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || m_pTransformFilter->m_pOutput == nullptr || !m_pTransformFilter->m_pOutput->IsConnected()) {
    return VFW_E_NOT_CONNECTED;
  }
  // This pin starts flushing before downstream does, so new samples are turned away while the
  // flush travels on.
  HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->BeginFlush();
}

STDMETHODIMP CTransformInputPin::EndFlush() {
  CAutoLock lck(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || m_pTransformFilter->m_pOutput == nullptr || !m_pTransformFilter->m_pOutput->IsConnected()) {
    return VFW_E_NOT_CONNECTED;
  }
  // The reverse order of BeginFlush: downstream leaves the flush first. If this pin reopened
  // earlier, a sample could reach a filter that is still flushing.
  HRESULT hr = m_pTransformFilter->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CBasePin::NewSegment(tStart, tStop, dRate);
  return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

// ---- CTransformOutputPin ----------------------------------------------------------------------

CTransformOutputPin::CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                         LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
  // The output type is made from the input type: the input connects first.
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  if (in == nullptr || !in->IsConnected()) return E_UNEXPECTED;
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::DisconnectInternal() {
  if (!IsStopped()) {
    // Downstream has stopped: a Receive under way that waits for one of its buffers is let
    // go, and delivers into a stopped filter, so the receive lock comes soon.
    if (IMemAllocator* allocator = ReferenceAllocator()) {
      allocator->Decommit();
      allocator->Release();
    }
  }
  // Held until the base class has finished disconnecting, so no new Receive can slip in between
  // the wait and the loss of the connection.
  CAutoLock receive(&m_pTransformFilter->m_csReceive);
  return CBaseOutputPin::DisconnectInternal();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* mtOut) {
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  // An output type can be judged only against the input's, so without an input connection every
  // type is refused.
  if (in == nullptr || !in->IsConnected()) return E_INVALIDARG;
  return m_pTransformFilter->CheckTransform(&in->CurrentMediaType(), mtOut);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = CBasePin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  // A success code: whoever enumerates the types sees an empty list, not an error.
  if (in == nullptr || !in->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

STDMETHODIMP CTransformOutputPin::Notify(IBaseFilter* /*pSender*/, Quality q) {
  // Everything but S_FALSE counts as handled, a failure code from AlterQuality too, and the sender
  // then sees S_OK.
  if (m_pTransformFilter->AlterQuality(q) != S_FALSE) return S_OK;
  // A quality sink that was set takes the message in place of the upstream pin. Either way the
  // filter names itself as the sender.
  if (m_pQSink != nullptr) return m_pQSink->Notify(m_pTransformFilter, q);
  // Upstream: the output pin that feeds our input.
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  IPin* upstream = in != nullptr ? in->GetConnected() : nullptr;
  if (upstream == nullptr) return VFW_E_NOT_FOUND;
  IQualityControl* qc = nullptr;
  HRESULT hr = upstream->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&qc));
  if (FAILED(hr)) return VFW_E_NOT_FOUND;
  hr = qc->Notify(m_pTransformFilter, q);
  qc->Release();
  return hr;
}

// ---- CTransformFilter -------------------------------------------------------------------------

CTransformFilter::CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid) {}

CTransformFilter::~CTransformFilter() {
  delete m_pInput;
  delete m_pOutput;
}

// The first call makes both pins, whichever one is asked for. A pin whose constructor fails is
// deleted and its pointer set back to null, so a later call tries again. An n other than 0 or 1
// gives null.
CBasePin* CTransformFilter::GetPin(int n) {
  if (m_pInput == nullptr) {
    HRESULT hr = S_OK;
    m_pInput = new (std::nothrow) CTransformInputPin(TEXT("transform input pin"), this, &hr, L"XForm In");
    if (m_pInput == nullptr) return nullptr;
    if (FAILED(hr)) {
      delete m_pInput;
      m_pInput = nullptr;
      return nullptr;
    }
  }
  if (m_pOutput == nullptr) {
    HRESULT hr = S_OK;
    m_pOutput = new (std::nothrow) CTransformOutputPin(TEXT("transform output pin"), this, &hr, L"XForm Out");
    if (m_pOutput == nullptr) return nullptr;
    if (FAILED(hr)) {
      delete m_pOutput;
      m_pOutput = nullptr;
      return nullptr;
    }
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

STDMETHODIMP CTransformFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (ppPin == nullptr) return E_POINTER;
  *ppPin = nullptr;
  if (Id == nullptr) return E_POINTER;
  // Pins are found by their ids ("In", "Out") as well as their names.
  CBasePin* pin = nullptr;
  if (std::wcscmp(Id, L"In") == 0) {
    pin = GetPin(0);
  } else if (std::wcscmp(Id, L"Out") == 0) {
    pin = GetPin(1);
  }
  // The caller receives a counted reference to the pin and has to release it.
  if (pin != nullptr) return GetInterface(static_cast<IPin*>(pin), reinterpret_cast<void**>(ppPin));
  return CBaseFilter::FindPin(Id, ppPin);
}

STDMETHODIMP CTransformFilter::Stop() {
  CAutoLock lck1(&m_csFilter);
  if (m_State == State_Stopped) return S_OK;
  if (m_pInput == nullptr || !m_pInput->IsConnected() || m_pOutput == nullptr || !m_pOutput->IsConnected()) {
    m_State = State_Stopped;
    // Lets the next Pause send end of stream again if the input is still unconnected.
    m_bEOSDelivered = false;
    return S_OK;
  }
  // Decommitting the input allocator first releases an upstream thread waiting for a
  // buffer; a Receive under way then finishes and lets go of the receive lock.
  m_pInput->Inactive();
  // Kept to the end of the method, so no sample is being transformed while the output goes
  // inactive and StopStreaming runs.
  CAutoLock lck2(&m_csReceive);
  m_pOutput->Inactive();
  HRESULT hr = StopStreaming();
  // The filter is stopped whatever StopStreaming says: its pins are.
  m_State = State_Stopped;
  m_bEOSDelivered = false;
  return hr;
}

STDMETHODIMP CTransformFilter::Pause() {
  CAutoLock lck(&m_csFilter);
  HRESULT hr = S_OK;
  if (m_State == State_Paused) {
    // nothing to do
  } else if (m_pInput == nullptr || !m_pInput->IsConnected()) {
    // Nothing will ever arrive: downstream is told at once.
    if (m_pOutput != nullptr && m_pOutput->IsConnected() && !m_bEOSDelivered) {
      m_pOutput->DeliverEndOfStream();
      m_bEOSDelivered = true;
    }
    m_State = State_Paused;
  } else if (m_pOutput == nullptr || !m_pOutput->IsConnected()) {
    m_State = State_Paused;
  } else {
    // A running filter that pauses skips this: its streaming has already started and goes on.
    if (m_State == State_Stopped) {
      // Let go before the base class activates the pins; it covers StartStreaming alone.
      CAutoLock lck2(&m_csReceive);
      hr = StartStreaming();
    }
    if (SUCCEEDED(hr)) {
      hr = CBaseFilter::Pause();
      // Streaming that started must stop again when the pins could not be activated.
      if (FAILED(hr) && m_State == State_Stopped) {
        CAutoLock lck2(&m_csReceive);
        StopStreaming();
      }
    }
  }
  m_bSampleSkipped = false;
  m_bQualityChanged = false;
  return hr;
}

// Reached only if a derived filter neither overrides this nor replaces Receive.
HRESULT CTransformFilter::Transform(IMediaSample* /*pIn*/, IMediaSample* /*pOut*/) { return E_UNEXPECTED; }

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) {
  *ppOutSample = nullptr;
  IMemAllocator* allocator = m_pOutput != nullptr ? m_pOutput->ReferenceAllocator() : nullptr;
  if (allocator == nullptr) return VFW_E_NOT_CONNECTED;
  // The allocator is told that the frame before was dropped and whether this one is a sync point.
  // No flag forbids waiting, so GetBuffer may block until a buffer is free or the allocator is
  // decommitted.
  DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  if (pSample->IsSyncPoint() != S_OK) flags |= AM_GBF_NOTASYNCPOINT;
  IMediaSample* out = nullptr;
  HRESULT hr = allocator->GetBuffer(&out, nullptr, nullptr, flags);
  allocator->Release();  // the sample holds its allocator
  if (FAILED(hr)) return hr;

  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  hr = pSample->GetTime(&start, &stop);
  if (hr == S_OK) {
    out->SetTime(&start, &stop);
  } else if (hr == VFW_S_NO_STOP_TIME) {
    out->SetTime(&start, nullptr);
  }
  LONGLONG mediaStart = 0;
  LONGLONG mediaStop = 0;
  if (pSample->GetMediaTime(&mediaStart, &mediaStop) == S_OK) out->SetMediaTime(&mediaStart, &mediaStop);
  out->SetSyncPoint(pSample->IsSyncPoint() == S_OK);
  out->SetPreroll(pSample->IsPreroll() == S_OK);
  // A drop leaves a gap, which the next output sample has to announce. If Transform drops sample 2
  // of 1, 2, 3, 4, sample 3 goes out marked as a discontinuity; its delivery clears the flag, so 4
  // is marked only if its own input was.
  out->SetDiscontinuity(pSample->IsDiscontinuity() == S_OK || m_bSampleSkipped);
  *ppOutSample = out;
  return S_OK;
}

// Relies on the input pin having run the base Receive, which fills SampleProps, and on the receive
// lock being held.
HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
  // Stream control samples are not media: they pass as they are.
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);

  IMediaSample* out = nullptr;
  HRESULT hr = InitializeOutputSample(pSample, &out);
  if (FAILED(hr)) return hr;
  hr = Transform(pSample, out);
  if (hr == S_OK) {
    // Downstream's answer is returned as it is, so a refusal there reaches the upstream thread.
    hr = m_pOutput->Deliver(out);
    m_bSampleSkipped = false;
  } else if (hr == S_FALSE) {
    // Dropped on purpose; the graph hears once that quality changed.
    m_bSampleSkipped = true;
    if (!m_bQualityChanged) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = true;
    }
    // S_FALSE would tell upstream to stop sending, so a drop is reported as success.
    hr = S_OK;
  }
  // Reached whether the sample was delivered, dropped or failed to transform; a downstream filter
  // that keeps the sample holds a reference of its own.
  out->Release();
  return hr;
}

HRESULT CTransformFilter::EndOfStream() {
  // With no output pin there is nobody to tell, which counts as success here and in the flush and
  // segment methods below.
  if (m_pOutput == nullptr) return S_OK;
  return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush() {
  if (m_pOutput == nullptr) return S_OK;
  return m_pOutput->DeliverBeginFlush();
}

HRESULT CTransformFilter::EndFlush() {
  if (m_pOutput == nullptr) return S_OK;
  return m_pOutput->DeliverEndFlush();
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  if (m_pOutput == nullptr) return S_OK;
  return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
}
