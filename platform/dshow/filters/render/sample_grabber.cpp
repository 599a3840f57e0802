// sample_grabber.cpp — the "Sample Grabber" stock filter.
#include "dshow/filters/render/sample_grabber.h"

#include <uuids.h>

#include <cstring>
#include <new>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"

namespace zel_platform {

namespace {

// Registers and implements a pass-through filter that shows samples to an application. Connecting
// checks the offered type against the accepted one and keeps a copy of the agreed type. While
// streaming, Receive applies the one-shot rule and sends media samples through Transform, either
// by way of the base class or directly when the output is unconnected; Transform copies the bytes
// and calls the application. Settings and streaming meet in the fields under m_grabLock, which is
// released before application code runs.
const StockFilterRegistration kSampleGrabber({CLSID_SampleGrabber,
                                              L"Sample Grabber",
                                              kMeritDoNotUse,
                                              CLSID_LegacyAmFilterCategory,
                                              {{false, false, false, {{GUID_NULL, GUID_NULL}}},
                                               {true, false, false, {{GUID_NULL, GUID_NULL}}}},
                                              &CreateBaseFilter<SampleGrabber>,
                                              {},
                                              {}});

// Only the wanted side can be a wildcard: an offered GUID_NULL matches nothing but a wanted
// GUID_NULL.
bool MatchesOrAny(const GUID& wanted, const GUID& offered) {
  return IsEqualGUID(wanted, GUID_NULL) || IsEqualGUID(wanted, offered);
}

}  // namespace

SampleGrabberOutputPin::SampleGrabberOutputPin(CTransInPlaceFilter* filter, CBasePin* input, HRESULT* phr)
    : CTransInPlaceOutputPin(NAME("grabber output"), filter, phr, L"Output"), m_input(input) {}

STDMETHODIMP SampleGrabberOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CTransInPlaceOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

SampleGrabber::SampleGrabber(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransInPlaceFilter(NAME("Sample Grabber"), pUnk, CLSID_SampleGrabber, phr, false) {
  // Our own pins, made before the base class would make its plain ones.
  HRESULT hr = S_OK;
  m_pInput = new (std::nothrow) CTransInPlaceInputPin(NAME("grabber input"), this, &hr, L"Input");
  // The input must exist first, because the output pin keeps a pointer to it for seeking.
  if (m_pInput != nullptr) m_pOutput = new (std::nothrow) SampleGrabberOutputPin(this, m_pInput, &hr);
  // A missing pin becomes E_OUTOFMEMORY only if no pin constructor has already reported an error
  // of its own.
  if ((m_pInput == nullptr || m_pOutput == nullptr) && SUCCEEDED(hr)) hr = E_OUTOFMEMORY;
  // Written only on failure, so an error already stored by the base class is not overwritten with
  // success.
  if (FAILED(hr) && phr != nullptr) *phr = hr;
  m_accepted.InitMediaType();
  m_accepted.majortype = GUID_NULL;
  m_accepted.subtype = GUID_NULL;
  m_accepted.formattype = GUID_NULL;
}

SampleGrabber::~SampleGrabber() {
  if (m_callback != nullptr) m_callback->Release();
}

STDMETHODIMP SampleGrabber::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_ISampleGrabber) return GetInterface(static_cast<ISampleGrabber*>(this), ppv);
  return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

// ---- ISampleGrabber ---------------------------------------------------------------------------

STDMETHODIMP SampleGrabber::SetOneShot(BOOL OneShot) {
  CAutoLock lock(&m_grabLock);
  m_oneShot = OneShot != FALSE;
  // Cleared on every call, so setting one-shot again after the sample has passed lets one more
  // through without a stop.
  m_oneShotDone = false;
  return S_OK;
}

// Takes effect at the next CheckInputType; a connection that already exists is not checked again
// here.
STDMETHODIMP SampleGrabber::SetMediaType(const AM_MEDIA_TYPE* pType) {
  if (pType == nullptr) return E_POINTER;
  CAutoLock lock(&m_grabLock);
  // Only the three GUIDs take part in matching; a format block given here is not kept.
  m_accepted.ResetFormatBuffer();
  m_accepted.majortype = pType->majortype;
  m_accepted.subtype = pType->subtype;
  m_accepted.formattype = pType->formattype;
  return S_OK;
}

STDMETHODIMP SampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* pType) {
  if (pType == nullptr) return E_POINTER;
  CAutoLock lock(&m_grabLock);
  // Answered from the grabber's own copy. CopyMediaType allocates a new format block for the
  // caller, who has to free it.
  if (!m_connected) return VFW_E_NOT_CONNECTED;
  return CopyMediaType(pType, &m_connectedType);
}

// This overload is the base class's notice of an agreed type, unlike the ISampleGrabber one, which
// sets the filter for matching. Only the input side is recorded.
HRESULT SampleGrabber::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
  if (direction == PINDIR_INPUT && pmt != nullptr) {
    CAutoLock lock(&m_grabLock);
    m_connectedType = *pmt;
    m_connected = true;
  }
  return CTransInPlaceFilter::SetMediaType(direction, pmt);
}

HRESULT SampleGrabber::BreakConnect(PIN_DIRECTION dir) {
  if (dir == PINDIR_INPUT) {
    CAutoLock lock(&m_grabLock);
    m_connected = false;
    // Only the format block is freed; the GUIDs stay behind, and m_connected keeps them from being
    // reported.
    m_connectedType.ResetFormatBuffer();
  }
  return CTransInPlaceFilter::BreakConnect(dir);
}

STDMETHODIMP SampleGrabber::SetBufferSamples(BOOL BufferThem) {
  CAutoLock lock(&m_grabLock);
  m_buffering = BufferThem != FALSE;
  // Switching off drops the copy and gives its memory back. After switching on again,
  // GetCurrentBuffer answers VFW_E_WRONG_STATE until the next sample arrives.
  if (!m_buffering) {
    m_haveBuffer = false;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
  }
  return S_OK;
}

// Meant to be called twice: with a null buffer it reports the size, then with a buffer it copies.
// Sizes are in bytes although the buffer is typed LONG. With 4096 bytes held and 1000 offered, it
// returns E_OUTOFMEMORY and leaves the caller's size unchanged.
STDMETHODIMP SampleGrabber::GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) {
  if (pBufferSize == nullptr) return E_POINTER;
  CAutoLock lock(&m_grabLock);
  if (!m_buffering || !m_haveBuffer) return VFW_E_WRONG_STATE;
  const LONG size = static_cast<LONG>(m_buffer.size());
  if (pBuffer == nullptr) {
    *pBufferSize = size;
    return S_OK;
  }
  if (*pBufferSize < size) return E_OUTOFMEMORY;
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (size > 0) std::memcpy(pBuffer, m_buffer.data(), m_buffer.size());
  *pBufferSize = size;
  return S_OK;
}

STDMETHODIMP SampleGrabber::GetCurrentSample(IMediaSample** ppSample) {
  if (ppSample != nullptr) *ppSample = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP SampleGrabber::SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) {
  // Checked before anything changes, so a bad mode leaves the earlier callback installed.
  if (WhichMethodToCallback != 0 && WhichMethodToCallback != 1) return E_INVALIDARG;
  ISampleGrabberCB* old = nullptr;
  {
    CAutoLock lock(&m_grabLock);
    old = m_callback;
    m_callback = pCallback;
    if (m_callback != nullptr) m_callback->AddRef();
    m_callbackMode = WhichMethodToCallback;
  }
  // Released after the new reference is taken, so setting the same object again cannot destroy it,
  // and outside the lock, because Release may run application code that calls back into the
  // grabber.
  if (old != nullptr) old->Release();
  return S_OK;
}

// ---- Streaming --------------------------------------------------------------------------------

HRESULT SampleGrabber::CheckInputType(const CMediaType* mtIn) {
  if (mtIn == nullptr) return E_POINTER;
  CAutoLock lock(&m_grabLock);
  if (!MatchesOrAny(m_accepted.majortype, mtIn->majortype) || !MatchesOrAny(m_accepted.subtype, mtIn->subtype) ||
      !MatchesOrAny(m_accepted.formattype, mtIn->formattype)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

double SampleGrabber::SampleTimeSeconds(IMediaSample* pSample) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  HRESULT hr = pSample->GetTime(&start, &stop);
  // A sample with a start but no stop time returns a success code and passes this test; only the
  // start is needed.
  if (FAILED(hr) || hr == VFW_E_SAMPLE_TIME_NOT_SET) return 0.0;
  // UNITS is 10,000,000 per second: a start of 5,000,000 in a segment that begins at 20,000,000
  // gives 2.5.
  return static_cast<double>(start + m_pInput->CurrentStartTime()) / static_cast<double>(UNITS);
}

HRESULT SampleGrabber::Transform(IMediaSample* pSample) {
  BYTE* data = nullptr;
  if (FAILED(pSample->GetPointer(&data))) data = nullptr;
  LONG length = pSample->GetActualDataLength();
  // Without a data pointer the length must be 0, so that the copy below covers an empty range and
  // BufferCB is not told of bytes it cannot read.
  if (length < 0 || data == nullptr) length = 0;

  ISampleGrabberCB* callback = nullptr;
  LONG mode = 0;
  {
    CAutoLock lock(&m_grabLock);
    if (m_buffering) {
      m_buffer.assign(data, data + length);
      m_haveBuffer = true;
    }
    callback = m_callback;
    // This extra reference keeps the object alive through the call even if SetCallback replaces it
    // meanwhile, possibly from within the callback itself.
    if (callback != nullptr) callback->AddRef();
    mode = m_callbackMode;
  }
  if (callback != nullptr) {
    const double time = SampleTimeSeconds(pSample);
    // What the callback answers does not change the stream.
    if (mode == 0) {
      callback->SampleCB(time, pSample);
    } else {
      callback->BufferCB(time, data, length);
    }
    callback->Release();
  }
  return S_OK;
}

HRESULT SampleGrabber::Receive(IMediaSample* pSample) {
  {
    CAutoLock lock(&m_grabLock);
    if (m_oneShot && m_oneShotDone) return S_FALSE;
  }
  HRESULT hr = S_OK;
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return CTransInPlaceFilter::Receive(pSample);
  // A sample that brings a new type (the base pin has checked it): this and the samples after
  // it are of that type, and the application reads it before it sees the sample.
  CMediaType changed;
  if ((m_pInput->SampleProps()->dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0 && SampleMediaType(pSample, &changed)) {
    CAutoLock lock(&m_grabLock);
    m_connectedType = changed;
  }
  if (m_pOutput->IsConnected()) {
    hr = CTransInPlaceFilter::Receive(pSample);
  } else {
    // Nothing downstream: the application is the only consumer.
    hr = Transform(pSample);
  }
  bool finished = false;
  {
    CAutoLock lock(&m_grabLock);
    if (m_oneShot && !m_oneShotDone) {
      m_oneShotDone = true;
      finished = true;
    }
  }
  if (finished) {
    NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_FALSE;
  }
  return hr;
}

// Only the step out of Stopped arms the one-shot again; pausing a running graph does not. The
// filter lock is taken before m_grabLock, and both are released before the base class pauses.
STDMETHODIMP SampleGrabber::Pause() {
  {
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped) {
      CAutoLock grab(&m_grabLock);
      m_oneShotDone = false;
    }
  }
  return CTransInPlaceFilter::Pause();
}

}  // namespace zel_platform
