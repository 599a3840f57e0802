#include "base/source.h"

#include <cwchar>
#include <new>

namespace {
// How long an idle worker (no sample to be had) waits before it asks the allocator again. A
// command wakes it at once.
constexpr DWORD kRetryMs = 10;
}  // namespace

// ---- CSource ----------------------------------------------------------------------------------

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* /*phr*/)
    : CBaseFilter(pName, lpunk, &m_cStateLock, clsid) {}

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid) : CBaseFilter(pName, lpunk, &m_cStateLock, clsid) {}

CSource::~CSource() {
  // Pins the derived filter did not delete itself; each removes itself from the array.
  while (m_iPins != 0) delete m_paStreams[m_iPins - 1];
  delete[] m_paStreams;
}

int CSource::GetPinCount() {
  CAutoLock lock(&m_cStateLock);
  return m_iPins;
}

CBasePin* CSource::GetPin(int n) {
  CAutoLock lock(&m_cStateLock);
  if (n < 0 || n >= m_iPins) return nullptr;
  return m_paStreams[n];
}

STDMETHODIMP CSource::Stop() {
  CAutoLock lock(&m_cStateLock);
  HRESULT hr = CBaseFilter::Stop();
  // Such a worker idles (its allocator went with the connection) or finishes the sample it
  // had; a derived filter's Stop has told its own waits to give up before it calls this.
  for (int i = 0; i < m_iPins; ++i) {
    if (!m_paStreams[i]->IsConnected()) m_paStreams[i]->EndWorker();
  }
  return hr;
}

HRESULT CSource::AddPin(CSourceStream* pStream) {
  CAutoLock lock(&m_cStateLock);
  auto** grown = new (std::nothrow) CSourceStream*[m_iPins + 1];
  if (grown == nullptr) return E_OUTOFMEMORY;
  for (int i = 0; i < m_iPins; ++i) grown[i] = m_paStreams[i];
  grown[m_iPins] = pStream;
  delete[] m_paStreams;
  m_paStreams = grown;
  ++m_iPins;
  IncrementPinVersion();
  return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pStream) {
  CAutoLock lock(&m_cStateLock);
  for (int i = 0; i < m_iPins; ++i) {
    if (m_paStreams[i] != pStream) continue;
    for (int j = i; j + 1 < m_iPins; ++j) m_paStreams[j] = m_paStreams[j + 1];
    --m_iPins;
    if (m_iPins == 0) {
      delete[] m_paStreams;
      m_paStreams = nullptr;
    }
    IncrementPinVersion();
    return S_OK;
  }
  return S_FALSE;
}

STDMETHODIMP CSource::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (ppPin == nullptr || Id == nullptr) return E_POINTER;
  *ppPin = nullptr;
  CAutoLock lock(&m_cStateLock);
  for (int i = 0; i < m_iPins; ++i) {
    LPWSTR id = nullptr;
    if (FAILED(m_paStreams[i]->QueryId(&id))) continue;
    bool same = std::wcscmp(id, Id) == 0;
    CoTaskMemFree(id);
    if (same) return GetInterface(static_cast<IPin*>(m_paStreams[i]), reinterpret_cast<void**>(ppPin));
  }
  return VFW_E_NOT_FOUND;
}

int CSource::FindPinNumber(IPin* iPin) {
  CAutoLock lock(&m_cStateLock);
  for (int i = 0; i < m_iPins; ++i) {
    if (static_cast<IPin*>(m_paStreams[i]) == iPin) return i;
  }
  return -1;
}

// ---- CSourceStream ----------------------------------------------------------------------------

CSourceStream::CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* ps, LPCWSTR pPinName)
    : CAMThread(phr), CBaseOutputPin(pObjectName, ps, ps->pStateLock(), phr, pPinName), m_pFilter(ps) {
  HRESULT hr = m_pFilter->AddPin(this);
  if (FAILED(hr) && phr != nullptr) *phr = hr;
}

CSourceStream::~CSourceStream() {
  // A pin deleted while streaming stops its worker first; it would run on a dead object. The
  // allocator is decommitted first so that a worker waiting for a sample can hear the request.
  if (ThreadExists()) {
    if (m_pAllocator != nullptr) m_pAllocator->Decommit();
    EndWorker();
  }
  m_pFilter->RemovePin(this);
}

STDMETHODIMP CSourceStream::QueryId(LPWSTR* Id) { return AMGetWideString(Name(), Id); }

HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType) {
  CAutoLock lock(m_pFilter->pStateLock());
  CMediaType mt;
  if (GetMediaType(&mt) != S_OK) return E_FAIL;
  return mt == *pMediaType ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType) {
  CAutoLock lock(m_pFilter->pStateLock());
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(pMediaType);
}

HRESULT CSourceStream::GetMediaType(CMediaType* /*pMediaType*/) { return E_UNEXPECTED; }

HRESULT CSourceStream::Active() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (m_pFilter->IsActive()) return S_FALSE;
  if (!IsConnected()) return S_OK;

  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  if (ThreadExists()) return S_OK;  // still running from an earlier activation
  if (!Create()) {
    CBaseOutputPin::Inactive();
    return E_FAIL;
  }
  hr = Init();
  if (FAILED(hr)) {
    // OnThreadCreate failed and the worker has returned.
    Close();
    CBaseOutputPin::Inactive();
    return hr;
  }
  return Pause();
}

HRESULT CSourceStream::Inactive() {
  CAutoLock lock(m_pFilter->pStateLock());
  if (!IsConnected()) return S_OK;
  // Decommit first: a worker waiting for a free sample returns and sees the stop request.
  HRESULT hr = CBaseOutputPin::Inactive();
  EndWorker();
  return hr;
}

void CSourceStream::EndWorker() {
  if (!ThreadExists()) return;
  Stop();
  Exit();
  Close();
  if (!IsConnected()) CBaseOutputPin::ReleaseConnectionType();
}

void CSourceStream::ReleaseConnectionType() {
  // The connection ended while the filter streamed: the worker may be reading the type in
  // FillBuffer, and nothing can set a new one before Stop, which ends the worker first.
  if (ThreadExists()) return;
  CBaseOutputPin::ReleaseConnectionType();
}

BOOL CSourceStream::CheckRequest(Command* pCom) {
  DWORD param = 0;
  BOOL pending = CAMThread::CheckRequest(&param);
  if (pending && pCom != nullptr) *pCom = static_cast<Command>(param);
  return pending;
}

DWORD CSourceStream::ThreadProc() {
  Command com;
  do {
    com = GetRequest();
    if (com != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
  } while (com != CMD_INIT);

  HRESULT hr = OnThreadCreate();
  if (FAILED(hr)) {
    OnThreadDestroy();
    Reply(static_cast<DWORD>(hr));
    return 1;
  }
  Reply(S_OK);

  do {
    com = GetRequest();
    switch (com) {
      case CMD_EXIT:
      case CMD_STOP:
        Reply(S_OK);
        break;
      case CMD_RUN:
      case CMD_PAUSE:
        Reply(S_OK);
        DoBufferProcessingLoop();
        break;
      default:
        Reply(static_cast<DWORD>(E_NOTIMPL));
        break;
    }
  } while (com != CMD_EXIT);

  OnThreadDestroy();
  return 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  Command com = CMD_RUN;
  do {
    while (!CheckRequest(&com)) {
      IMediaSample* sample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        // Decommitted under us (Stop is on its way) or no allocator: wait for a command.
        WaitForSingleObject(GetRequestHandle(), kRetryMs);
        continue;
      }
      hr = FillBuffer(sample);
      if (hr == S_OK) {
        hr = Deliver(sample);
        sample->Release();
        // Downstream refused (stopped, flushing, failed): nothing more goes out this run.
        if (hr != S_OK) return S_OK;
      } else if (hr == S_FALSE) {
        sample->Release();
        DeliverEndOfStream();
        return S_OK;
      } else if (CutShortByStop(hr)) {
        sample->Release();
        WaitForSingleObject(GetRequestHandle(), INFINITE);
      } else {
        sample->Release();
        DeliverEndOfStream();
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    }
    // Run and Pause while streaming change nothing; Stop and Exit are answered by ThreadProc.
    if (com == CMD_RUN || com == CMD_PAUSE) Reply(S_OK);
  } while (com != CMD_STOP && com != CMD_EXIT);
  return S_FALSE;
}
