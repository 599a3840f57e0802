/*
 * Transforms samples in their own buffers by getting upstream and downstream to use one allocator.
 * While pins connect, the input offers the downstream allocator and the output offers the upstream
 * one; a later choice upstream is handed on through NotifyAllocator. Where sharing fails, or
 * read-only samples would be modified, the two allocators differ, and Receive then works on a
 * copy. The media type is the same on both sides, so each pin checks types against the other side,
 * and CompleteConnect has the output reconnected when the input's type has changed.
 */
#include "base/transip.h"

#include <algorithm>
#include <cstring>
#include <new>

// ---- CTransInPlaceInputPin --------------------------------------------------------------------

CTransInPlaceInputPin::CTransInPlaceInputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                             LPCWSTR pName)
    : CTransformInputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter) {}

STDMETHODIMP CTransInPlaceInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (ppAllocator == nullptr) return E_POINTER;
  CAutoLock cObjectLock(m_pLock);
  CTransInPlaceOutputPin* out = m_pTIPFilter->OutputPin();
  // Offering the allocator already in use downstream lets upstream fill buffers that can travel
  // through without a copy. The caller gets a reference of its own.
  if (out != nullptr && out->IsConnected() && out->PeekAllocator() != nullptr) {
    *ppAllocator = out->PeekAllocator();
    (*ppAllocator)->AddRef();
    return S_OK;
  }
  return CTransformInputPin::GetAllocator(ppAllocator);
}

STDMETHODIMP CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  CAutoLock cObjectLock(m_pLock);
  // Comes first because ShareAllocator reads the read-only flag back from this pin to pass it
  // downstream.
  HRESULT hr = CTransformInputPin::NotifyAllocator(pAllocator, bReadOnly);
  if (FAILED(hr)) return hr;
  CTransInPlaceOutputPin* out = m_pTIPFilter->OutputPin();
  // Only read-only samples in a filter that modifies data rule sharing out: writing into them
  // would change data that upstream still relies on. Read-only samples that merely pass through
  // may be shared.
  bool mayShare = !(bReadOnly && m_pTIPFilter->ModifiesData());
  if (out != nullptr && out->IsConnected() && out->PeekAllocator() != pAllocator && mayShare) {
    // Refused downstream: the output keeps its own allocator and samples are copied.
    out->ShareAllocator(pAllocator);
  }
  return S_OK;
}

STDMETHODIMP CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
  if (pProps == nullptr) return E_POINTER;
  CTransInPlaceOutputPin* out = m_pTIPFilter->OutputPin();
  // Downstream's needs are passed up, so that an allocator set up by upstream also suits the
  // filter that finally receives the buffers.
  if (out != nullptr && out->ConnectedIMemInputPin() != nullptr) {
    return out->ConnectedIMemInputPin()->GetAllocatorRequirements(pProps);
  }
  return E_NOTIMPL;
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* pmt) {
  HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
  if (hr != S_OK) return hr;
  // The type goes through unchanged: downstream has to take it as well.
  CTransInPlaceOutputPin* out = m_pTIPFilter->OutputPin();
  if (out != nullptr && out->IsConnected()) {
    // S_FALSE from QueryAccept is a success code that means no, so everything but S_OK is turned
    // into a failure.
    return out->GetConnected()->QueryAccept(pmt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

// ---- CTransInPlaceOutputPin -------------------------------------------------------------------

CTransInPlaceOutputPin::CTransInPlaceOutputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                               LPCWSTR pName)
    : CTransformOutputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter) {}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* pmt) {
  CTransInPlaceInputPin* in = m_pTIPFilter->InputPin();
  if (in == nullptr || !in->IsConnected()) return VFW_E_NOT_CONNECTED;
  // Only the input's exact type will do, since the data leaves in the form in which it came.
  return *pmt == in->CurrentMediaType() ? S_OK : S_FALSE;
}

HRESULT CTransInPlaceOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (pMediaType == nullptr) return E_POINTER;
  CTransInPlaceInputPin* in = m_pTIPFilter->InputPin();
  if (in == nullptr || !in->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  // Position 0 is the input's type, -1 is an invalid argument and 1 is already past the end.
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  return pMediaType->Set(in->CurrentMediaType());
}

HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  if (pPin == nullptr || ppAlloc == nullptr) return E_POINTER;
  // An allocator handed in by the caller is given up first, so that the pointer is null if the
  // base class has to choose below.
  if (*ppAlloc != nullptr) {
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }
  CTransInPlaceInputPin* in = m_pTIPFilter->InputPin();
  IMemAllocator* upstream = in != nullptr ? in->PeekAllocator() : nullptr;
  if (upstream != nullptr && !(in->IsReadOnly() && m_pTIPFilter->ModifiesData())) {
    ALLOCATOR_PROPERTIES prop{};
    // The answer may be a failure: the properties then stay zero, and DecideBufferSize raises them
    // to usable values.
    pPin->GetAllocatorRequirements(&prop);
    if (prop.cbAlign == 0) prop.cbAlign = 1;
    HRESULT hr = DecideBufferSize(upstream, &prop);
    // Downstream must agree to the upstream allocator and learns whether its samples are
    // read-only.
    if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(upstream, in->IsReadOnly());
    if (SUCCEEDED(hr)) {
      *ppAlloc = upstream;
      upstream->AddRef();
      return S_OK;
    }
  }
  // Sharing was not possible: the base class settles on an allocator with downstream, and Receive
  // copies into its samples.
  return CTransformOutputPin::DecideAllocator(pPin, ppAlloc);
}

HRESULT CTransInPlaceOutputPin::ShareAllocator(IMemAllocator* pAllocator) {
  if (pAllocator == nullptr) return E_POINTER;
  if (m_pInputPin == nullptr) return VFW_E_NOT_CONNECTED;
  CTransInPlaceInputPin* in = m_pTIPFilter->InputPin();
  HRESULT hr = m_pInputPin->NotifyAllocator(pAllocator, in != nullptr && in->IsReadOnly());
  if (FAILED(hr)) return hr;
  // Set only once downstream has accepted. After a refusal the output keeps its former allocator,
  // the two sides differ and samples are copied.
  SetAllocator(pAllocator);
  return S_OK;
}

// ---- CTransInPlaceFilter ----------------------------------------------------------------------

CTransInPlaceFilter::CTransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* /*phr*/,
                                         bool bModifiesData)
    : CTransformFilter(pName, pUnk, clsid), m_bModifiesData(bModifiesData) {}

// Replaces the base version because InputPin and OutputPin are used as the in-place pin classes.
// Each new pin goes into its member only after its constructor succeeded, so a failed one is never
// seen there.
CBasePin* CTransInPlaceFilter::GetPin(int n) {
  if (m_pInput == nullptr) {
    HRESULT hr = S_OK;
    auto* pin = new (std::nothrow) CTransInPlaceInputPin(TEXT("in-place input pin"), this, &hr, L"Input");
    if (pin == nullptr) return nullptr;
    if (FAILED(hr)) {
      delete pin;
      return nullptr;
    }
    m_pInput = pin;
  }
  if (m_pOutput == nullptr) {
    HRESULT hr = S_OK;
    auto* pin = new (std::nothrow) CTransInPlaceOutputPin(TEXT("in-place output pin"), this, &hr, L"Output");
    if (pin == nullptr) return nullptr;
    if (FAILED(hr)) {
      delete pin;
      return nullptr;
    }
    m_pOutput = pin;
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
  if (pAlloc == nullptr || pProperties == nullptr) return E_POINTER;
  ALLOCATOR_PROPERTIES upstream{};
  IMemAllocator* inAlloc = InputPin() != nullptr ? InputPin()->PeekAllocator() : nullptr;
  if (inAlloc != nullptr) {
    HRESULT hr = inAlloc->GetProperties(&upstream);
    if (FAILED(hr)) return hr;
  }
  // Takes the larger of both sides' wishes, and at least 1 for count, size and alignment. If
  // downstream asks for 3 buffers of 1024 bytes and the input's allocator has 1 of 4096, the
  // request is 3 of 4096.
  pProperties->cBuffers = std::max({pProperties->cBuffers, upstream.cBuffers, LONG{1}});
  pProperties->cbBuffer = std::max({pProperties->cbBuffer, upstream.cbBuffer, LONG{1}});
  pProperties->cbAlign = std::max({pProperties->cbAlign, upstream.cbAlign, LONG{1}});
  pProperties->cbPrefix = std::max(pProperties->cbPrefix, upstream.cbPrefix);
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(pProperties, &actual);
  if (FAILED(hr)) return hr;
  // Copies need room for a whole input sample.
  if (actual.cbBuffer < pProperties->cbBuffer || actual.cBuffers < pProperties->cBuffers) return E_FAIL;
  return S_OK;
}

bool CTransInPlaceFilter::UsingDifferentAllocators() const {
  // The input's allocator changes only while the filter is stopped; the output's may go while
  // it streams, so it is referenced for the comparison.
  IMemAllocator* out = OutputPin()->ReferenceAllocator();
  // Only the addresses are compared. An output without an allocator gives null, which differs from
  // any allocator at the input and so leads to the copying path.
  const bool different = InputPin()->PeekAllocator() != out;
  if (out != nullptr) out->Release();
  return different;
}

IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* pSource) {
  IMediaSample* dest = nullptr;
  // Takes a buffer from the output's allocator and carries over times and flags, so only the data,
  // its length and a type change remain to be copied.
  if (FAILED(InitializeOutputSample(pSource, &dest))) return nullptr;
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  LONG length = pSource->GetActualDataLength();
  // The length must fit both buffers before memcpy runs: 1500 bytes for a 1024-byte destination
  // release the new sample and return null.
  if (FAILED(pSource->GetPointer(&from)) || FAILED(dest->GetPointer(&to)) || length < 0 || length > dest->GetSize() ||
      length > pSource->GetSize()) {
    dest->Release();
    return nullptr;
  }
  if (length > 0) std::memcpy(to, from, static_cast<size_t>(length));
  dest->SetActualDataLength(length);
  AM_MEDIA_TYPE* type = nullptr;
  // A sample carries a type only when the format changes with it. GetMediaType hands out an
  // allocated copy, which is freed here once the new sample has been given the type.
  if (pSource->GetMediaType(&type) == S_OK && type != nullptr) {
    dest->SetMediaType(type);
    DeleteMediaType(type);
  }
  return dest;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* pSample) {
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);
  if (!m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;

  // Asked anew for each sample, because the output's allocator can go while the filter streams.
  bool copied = UsingDifferentAllocators();
  IMediaSample* sample = pSample;
  if (copied) {
    sample = Copy(pSample);
    if (sample == nullptr) return E_UNEXPECTED;
  }
  // Works on upstream's own sample when the allocator is shared, otherwise on the copy.
  HRESULT hr = Transform(sample);
  if (hr == S_OK) {
    hr = m_pOutput->Deliver(sample);
    m_bSampleSkipped = false;
  } else if (hr == S_FALSE) {
    m_bSampleSkipped = true;
    if (!m_bQualityChanged) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = true;
    }
    hr = S_OK;
  }
  // The incoming sample belongs to the caller; only the copy made here is released.
  if (copied) sample->Release();
  return hr;
}

HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION direction, IPin* /*pReceivePin*/) {
  // Only an input that connects while the output is already connected can leave the two types
  // apart, and only the graph can reconnect a pin.
  if (direction != PINDIR_INPUT || m_pOutput == nullptr || !m_pOutput->IsConnected() || m_pGraph == nullptr) {
    return S_OK;
  }
  // If the output was agreed as RGB24 and the input now connects as RGB32, the output still holds
  // the old type and has to be connected again. Equal types need no reconnection.
  if (m_pOutput->CurrentMediaType() == m_pInput->CurrentMediaType()) return S_OK;
  return m_pGraph->Reconnect(m_pOutput);
}
