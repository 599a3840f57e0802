/*
 * Holds each incoming sample on the upstream thread until it is due, then has the derived class
 * render it. The input pin forwards its calls to the renderer, whose Receive goes back through the
 * pin's ReceiveChecks before it waits. Stop, Pause, Run and the flush calls change the streaming
 * state under m_RendererLock and signal m_evWake, so that WaitForRenderTime looks at it again.
 * m_evComplete tells GetState whether a pause is complete. Where both locks are taken,
 * m_InterfaceLock comes first.
 */
#include "base/renbase.h"

#include <cwchar>
#include <new>

// ---- CRendererInputPin ------------------------------------------------------------------------

CRendererInputPin::CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR Name)
    : CBaseInputPin(TEXT("renderer input pin"), pRenderer, &pRenderer->m_InterfaceLock, phr, Name),
      m_pRenderer(pRenderer) {}

STDMETHODIMP CRendererInputPin::Receive(IMediaSample* pSample) { return m_pRenderer->Receive(pSample); }

STDMETHODIMP CRendererInputPin::EndOfStream() {
  // Any answer other than S_OK goes back upstream and the renderer never sees the end of stream.
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pRenderer->EndOfStream();
}

STDMETHODIMP CRendererInputPin::BeginFlush() {
  CAutoLock lock(&m_pRenderer->m_InterfaceLock);
  // The pin enters its flush before the renderer and leaves it after, so its flush encloses the
  // renderer's. The filter lock can be taken here because a blocked Receive waits without it.
  CBaseInputPin::BeginFlush();
  return m_pRenderer->BeginFlush();
}

STDMETHODIMP CRendererInputPin::EndFlush() {
  CAutoLock lock(&m_pRenderer->m_InterfaceLock);
  HRESULT hr = m_pRenderer->EndFlush();
  CBaseInputPin::EndFlush();
  return hr;
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) { return m_pRenderer->CheckMediaType(pmt); }

HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt) {
  // The pin takes the type first; the renderer is told only once that has succeeded.
  HRESULT hr = CBasePin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pRenderer->SetMediaType(pmt);
}

HRESULT CRendererInputPin::BreakConnect() {
  m_pRenderer->BreakConnect();
  {
    // The filter upstream left a paused or running graph: nothing will arrive any more, so a
    // pause is complete and a run has reached its end, as for an input never connected.
    CAutoLock render(&m_pRenderer->m_RendererLock);
    // In a stopped filter there is no pause or run to finish, and the end-of-stream flag stays as
    // it is.
    if (m_pRenderer->m_renderState != State_Stopped) {
      m_pRenderer->m_bEOS = true;
      SetEvent(m_pRenderer->m_evComplete);
      if (m_pRenderer->m_renderState == State_Running) m_pRenderer->SendEndOfStream();
    }
  }
  return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin* pReceivePin) {
  // The derived renderer can refuse the connection before the base pin completes it.
  HRESULT hr = m_pRenderer->CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(pReceivePin);
}

// ---- CBaseRenderer ----------------------------------------------------------------------------

CBaseRenderer::CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(pName, pUnk, &m_InterfaceLock, RenderClass),
      m_evWake(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_evComplete(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {
  // An earlier failure in *phr is kept. m_evComplete is created signalled, since a stopped filter
  // has no pause pending.
  if ((m_evWake == nullptr || m_evComplete == nullptr) && phr != nullptr && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
}

CBaseRenderer::~CBaseRenderer() {
  delete m_pInputPin;
  if (m_evWake != nullptr) CloseHandle(m_evWake);
  if (m_evComplete != nullptr) CloseHandle(m_evComplete);
}

STDMETHODIMP CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CBaseRenderer::GetPin(int n) {
  CAutoLock lock(&m_InterfaceLock);
  // The pin is made on first request, whatever n is. Until then m_pInputPin is null, which Pause
  // and Run treat as not connected.
  if (m_pInputPin == nullptr) {
    HRESULT hr = S_OK;
    auto* pin = new (std::nothrow) CRendererInputPin(this, &hr, L"In");
    if (pin == nullptr) return nullptr;
    if (FAILED(hr)) {
      delete pin;
      return nullptr;
    }
    m_pInputPin = pin;
  }
  return n == 0 ? m_pInputPin : nullptr;
}

STDMETHODIMP CBaseRenderer::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (ppPin == nullptr || Id == nullptr) return E_POINTER;
  *ppPin = nullptr;
  if (std::wcscmp(Id, L"In") != 0) return VFW_E_NOT_FOUND;
  CBasePin* pin = GetPin(0);
  if (pin == nullptr) return E_OUTOFMEMORY;
  // The caller receives a reference of its own and must release it.
  return GetInterface(static_cast<IPin*>(pin), reinterpret_cast<void**>(ppPin));
}

void CBaseRenderer::Wake() { SetEvent(m_evWake); }

STDMETHODIMP CBaseRenderer::Stop() {
  CAutoLock lock(&m_InterfaceLock);
  if (m_State == State_Stopped) return S_OK;
  {
    CAutoLock render(&m_RendererLock);
    m_renderState = State_Stopped;
    // Ends a GetState still waiting for a pause that will no longer complete.
    SetEvent(m_evComplete);
    Wake();  // a Receive holding a sample lets go of it
  }
  // Decommits the input allocator, releasing an upstream thread waiting for a buffer.
  HRESULT hr = CBaseFilter::Stop();
  // m_bStreaming pairs the hooks: OnStopStreaming runs only after a successful OnStartStreaming,
  // even if the input was disconnected in between.
  if (m_bStreaming) {
    OnStopStreaming();
    m_bStreaming = false;
  }
  return hr;
}

STDMETHODIMP CBaseRenderer::Pause() {
  CAutoLock lock(&m_InterfaceLock);
  FILTER_STATE old = m_State;
  if (old == State_Stopped) {
    if (m_pInputPin != nullptr && m_pInputPin->IsConnected()) {
      // Runs before the base class pauses, so the derived renderer is ready before samples can
      // come. If it fails, the filter stays stopped.
      HRESULT hr = OnStartStreaming();
      if (FAILED(hr)) return hr;
      m_bStreaming = true;
    }
  }
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) {
    if (old == State_Stopped && m_bStreaming) {
      OnStopStreaming();
      m_bStreaming = false;
    }
    return hr;
  }
  CAutoLock render(&m_RendererLock);
  // Only leaving Stopped starts afresh. A pause from Running keeps the end-of-stream flags and the
  // count.
  if (old == State_Stopped) {
    m_bEOS = false;
    m_bEOSDelivered = false;
    m_rendered = 0;
    // Paused means ready only once there is something to show.
    if (m_pInputPin != nullptr && m_pInputPin->IsConnected()) {
      ResetEvent(m_evComplete);
    } else {
      SetEvent(m_evComplete);
    }
  }
  m_renderState = State_Paused;
  // A Receive in a timed wait must notice the pause and hold its sample instead of rendering it
  // when the time runs out.
  Wake();
  return S_OK;
}

STDMETHODIMP CBaseRenderer::Run(REFERENCE_TIME StartTime) {
  CAutoLock lock(&m_InterfaceLock);
  if (m_State == State_Stopped) {
    // Going straight from Stopped to Run still passes through Pause, which starts streaming and
    // resets the flags. It takes m_InterfaceLock again on the same thread, which a critical
    // section allows.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = CBaseFilter::Run(StartTime);
  if (FAILED(hr)) return hr;
  CAutoLock render(&m_RendererLock);
  m_renderStart = StartTime;
  m_renderState = State_Running;
  // Nothing will ever arrive at an unconnected input: it is complete now.
  if (m_pInputPin == nullptr || !m_pInputPin->IsConnected()) m_bEOS = true;
  // Covers an end of stream that arrived while paused, when EndOfStream only recorded it.
  if (m_bEOS) SendEndOfStream();
  Wake();
  return S_OK;
}

STDMETHODIMP CBaseRenderer::GetState(DWORD dwMSecs, FILTER_STATE* State) {
  if (State == nullptr) return E_POINTER;
  *State = m_State;
  // Waits up to dwMSecs without the filter lock, so that Stop can come in meanwhile and end the
  // wait.
  if (m_State == State_Paused && WaitForSingleObject(m_evComplete, dwMSecs) != WAIT_OBJECT_0) {
    return VFW_S_STATE_INTERMEDIATE;
  }
  return S_OK;
}

void CBaseRenderer::SendEndOfStream() {
  // The flag is cleared by a flush or by pausing from Stopped; until then further calls send
  // nothing.
  if (m_bEOSDelivered) return;
  m_bEOSDelivered = true;
  NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

// Each pass takes a snapshot of the state under the lock and waits outside it. Every wake-up, by
// event or by timeout, starts a new pass, so a pause, a new start time or a stop takes effect
// while the sample is held.
CBaseRenderer::Wait CBaseRenderer::WaitForRenderTime(IMediaSample* pSample) {
  bool firstShown = false;
  for (;;) {
    FILTER_STATE state;
    REFERENCE_TIME base;
    {
      CAutoLock render(&m_RendererLock);
      // Reset before reading: a change after this point sets the event again.
      ResetEvent(m_evWake);
      if (m_bFlushing || m_renderState == State_Stopped) return Wait::Abandon;
      state = m_renderState;
      base = m_renderStart;
      // Holding a sample is what completes a pause.
      if (state == State_Paused) SetEvent(m_evComplete);
    }
    if (state == State_Paused) {
      // A wake-up that finds the filter still paused must not show the same sample twice.
      if (!firstShown) {
        OnReceiveFirstSample(pSample);
        firstShown = true;
      }
      WaitForSingleObject(m_evWake, INFINITE);
      continue;
    }

    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    IReferenceClock* clock = nullptr;
    GetSyncSource(&clock);
    // Without a clock or a start time there is nothing to wait for. The reference GetSyncSource
    // added is released on each path.
    if (clock == nullptr || FAILED(pSample->GetTime(&start, &stop))) {
      if (clock != nullptr) clock->Release();
      return Wait::Render;
    }
    REFERENCE_TIME now = 0;
    HRESULT hr = clock->GetTime(&now);
    clock->Release();
    if (FAILED(hr)) return Wait::Render;
    // Sample times count from the start of the run, so the start time given to Run turns them into
    // clock time. With a base of 10000000, a start of 400000 and a clock at 10374999, 25001 units
    // remain and the wait is 3 ms; rounding down would give 2.
    REFERENCE_TIME due = base + start;
    if (now >= due) return Wait::Render;
    // Whole milliseconds, rounded up, so the wait never ends before the sample is due.
    REFERENCE_TIME ms = (due - now + 9999) / 10000;
    // The cap keeps a distant due time from being truncated or read as INFINITE; the loop waits
    // again if the sample still isn't due.
    DWORD timeout = ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(ms);
    WaitForSingleObject(m_evWake, timeout);
  }
}

HRESULT CBaseRenderer::Receive(IMediaSample* pMediaSample) {
  // Calls the base pin's checks through ReceiveChecks, because the pin's own Receive would lead
  // straight back here.
  HRESULT hr = m_pInputPin->ReceiveChecks(pMediaSample);
  if (hr != S_OK) return hr;
  // A sample that brings a new type (checked above) is shown in it, and so are those after it.
  CMediaType changed;
  if ((m_pInputPin->SampleProps()->dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0 &&
      SampleMediaType(pMediaSample, &changed)) {
    SetMediaType(&changed);
  }
  {
    CAutoLock render(&m_RendererLock);
    // After end of stream, samples are refused until a flush or a new start from Stopped clears
    // the flag.
    if (m_bEOS) return VFW_E_SAMPLE_REJECTED_EOS;
  }
  if (WaitForRenderTime(pMediaSample) == Wait::Abandon) {
    CAutoLock render(&m_RendererLock);
    // A sample dropped by a flush counts as accepted; one dropped by a stop reports the wrong
    // state.
    return m_bFlushing ? S_OK : VFW_E_WRONG_STATE;
  }
  // Rendering runs with neither lock held by this method. The count below goes up even if it
  // fails.
  hr = DoRenderSample(pMediaSample);
  CAutoLock render(&m_RendererLock);
  ++m_rendered;
  return hr;
}

HRESULT CBaseRenderer::EndOfStream() {
  CAutoLock render(&m_RendererLock);
  // A stopped renderer ignores end of stream, so the flag can't carry over into the next run.
  if (m_renderState == State_Stopped) return S_OK;
  m_bEOS = true;
  SetEvent(m_evComplete);
  if (m_renderState == State_Running) SendEndOfStream();
  return S_OK;
}

HRESULT CBaseRenderer::BeginFlush() {
  CAutoLock render(&m_RendererLock);
  m_bFlushing = true;
  // Data after the flush starts a new stream: its samples must be accepted and its own end
  // announced again.
  m_bEOS = false;
  m_bEOSDelivered = false;
  Wake();
  return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
  CAutoLock render(&m_RendererLock);
  m_bFlushing = false;
  // After a flush while paused, pausing is complete again only with a new sample.
  if (m_renderState == State_Paused) ResetEvent(m_evComplete);
  return S_OK;
}

BOOL CBaseRenderer::IsEndOfStream() {
  CAutoLock render(&m_RendererLock);
  return m_bEOS ? TRUE : FALSE;
}

LONG CBaseRenderer::RenderedCount() {
  CAutoLock render(&m_RendererLock);
  // Stop doesn't reset the count, so it can still be read after a run.
  return m_rendered;
}
