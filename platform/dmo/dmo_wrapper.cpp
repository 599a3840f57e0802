// dmo_wrapper.cpp — see dmo_wrapper.h.
#include "dmo/dmo_wrapper.h"

#include <algorithm>

#include "com/com_object.h"
#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"

namespace zel_platform {

namespace {

// A media sample as the DMO's buffer: the same bytes, the length going both ways.
class SampleBuffer : public ComObject<IMediaBuffer> {
 public:
  // The counted reference keeps the sample out of its allocator's pool for as long as a DMO holds
  // this buffer, even after the filter has let go of the sample.
  explicit SampleBuffer(IMediaSample* sample) : sample_(sample) {}

  // The capacity is the limit: with a 4096-byte sample, 4096 is taken and 4097 refused. The
  // comparison is unsigned, so a length too big for a LONG is refused before the cast could make
  // it negative.
  STDMETHODIMP SetLength(DWORD cbLength) override {
    if (cbLength > static_cast<DWORD>(sample_->GetSize())) return E_INVALIDARG;
    return sample_->SetActualDataLength(static_cast<LONG>(cbLength));
  }
  STDMETHODIMP GetMaxLength(DWORD* pcbMaxLength) override {
    if (pcbMaxLength == nullptr) return E_POINTER;
    *pcbMaxLength = static_cast<DWORD>(sample_->GetSize());
    return S_OK;
  }
  STDMETHODIMP GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) override {
    if (ppBuffer == nullptr && pcbLength == nullptr) return E_POINTER;
    if (ppBuffer != nullptr) sample_->GetPointer(ppBuffer);
    // A negative length counts as empty; cast as it is, -1 would read as 4294967295 bytes.
    if (pcbLength != nullptr) *pcbLength = static_cast<DWORD>(std::max<LONG>(0, sample_->GetActualDataLength()));
    return S_OK;
  }

 private:
  ATL::CComPtr<IMediaSample> sample_;
};

// Attach adds no reference, so the returned pointer takes over the one the new object starts with;
// when the last holder releases it, the sample's reference goes too.
ATL::CComPtr<IMediaBuffer> BufferOf(IMediaSample* sample) {
  ATL::CComPtr<IMediaBuffer> buffer;
  buffer.Attach(new SampleBuffer(sample));
  return buffer;
}

}  // namespace

// Both pins are made here, so Init and the streaming methods can use m_pInput and m_pOutput
// without a null check. phr is written on failure alone, which keeps an error already stored
// there.
DmoWrapperFilter::DmoWrapperFilter(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(NAME("DMO Wrapper"), outer, CLSID_DMOWrapperFilter) {
  HRESULT hr = S_OK;
  m_pInput = new CTransformInputPin(NAME("DMO Input"), this, &hr, L"in0");
  m_pOutput = new CTransformOutputPin(NAME("DMO Output"), this, &hr, L"out0");
  if (FAILED(hr) && phr != nullptr) *phr = hr;
}

DmoWrapperFilter::~DmoWrapperFilter() = default;

STDMETHODIMP DmoWrapperFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualGUID(riid, IID_IDMOWrapperFilter)) return GetInterface(static_cast<IDMOWrapperFilter*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The new DMO stays in a local until it has passed the stream count test, so a failed Init leaves
// the earlier m_dmo in place. The category argument is not used.
STDMETHODIMP DmoWrapperFilter::Init(REFCLSID clsidDMO, REFCLSID) {
  CAutoLock lock(&m_csFilter);
  // The agreed types live inside the DMO; a swap under a connected pin would leave the new one
  // without them.
  if (m_pInput->IsConnected() || m_pOutput->IsConnected()) return VFW_E_ALREADY_CONNECTED;
  ATL::CComPtr<IMediaObject> dmo;
  HRESULT hr = CoCreateInstance(clsidDMO, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                                reinterpret_cast<void**>(&dmo));
  if (FAILED(hr)) return hr;
  DWORD inputs = 0, outputs = 0;
  if (FAILED(dmo->GetStreamCount(&inputs, &outputs)) || inputs != 1 || outputs != 1) return E_NOTIMPL;
  m_dmo = dmo;
  return S_OK;
}

HRESULT DmoWrapperFilter::CheckInputType(const CMediaType* mtIn) {
  if (m_dmo == nullptr) return E_UNEXPECTED;
  // Compared with S_OK, not through SUCCEEDED: S_FALSE is a success code, but here it counts as a
  // refusal.
  return m_dmo->SetInputType(0, mtIn, DMO_SET_TYPEF_TEST_ONLY) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The input type is ignored because the DMO already holds it from SetMediaType and judges the
// output type against it.
HRESULT DmoWrapperFilter::CheckTransform(const CMediaType*, const CMediaType* mtOut) {
  if (m_dmo == nullptr) return E_UNEXPECTED;
  return m_dmo->SetOutputType(0, mtOut, DMO_SET_TYPEF_TEST_ONLY) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DmoWrapperFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (m_dmo == nullptr || !m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  AM_MEDIA_TYPE mt{};
  HRESULT hr = m_dmo->GetOutputType(0, static_cast<DWORD>(iPosition), &mt);
  // This has to come before the FAILED test: the DMO's end of list is an error code, while a pin's
  // enumeration ends with a success code.
  if (hr == DMO_E_NO_MORE_ITEMS) return VFW_S_NO_MORE_ITEMS;
  if (FAILED(hr)) return hr;
  hr = pMediaType->Set(mt);
  // Set has made its own copy of the format block, so the one the DMO allocated is freed whether
  // or not the copy succeeded.
  FreeMediaType(mt);
  return hr;
}

// Flags of 0 make the DMO keep the type, where the two Check methods above just ask.
HRESULT DmoWrapperFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
  if (m_dmo == nullptr) return E_UNEXPECTED;
  return direction == PINDIR_INPUT ? m_dmo->SetInputType(0, pmt, 0) : m_dmo->SetOutputType(0, pmt, 0);
}

HRESULT DmoWrapperFilter::BreakConnect(PIN_DIRECTION dir) {
  if (m_dmo != nullptr) {
    if (dir == PINDIR_INPUT) {
      m_dmo->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
    } else {
      m_dmo->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
    }
  }
  return S_OK;
}

// The DMO must have its output type by now, or it may not know its size. If it asks for 262144
// bytes and pprop holds zeros, the request is 4 buffers of 262144 bytes, alignment 1. An allocator
// that grants smaller buffers fails the connection, since an output might not fit.
HRESULT DmoWrapperFilter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) {
  DWORD size = 0, alignment = 1;
  HRESULT hr = m_dmo->GetOutputSizeInfo(0, &size, &alignment);
  if (FAILED(hr)) return hr;
  ALLOCATOR_PROPERTIES want = *pprop;
  want.cBuffers = std::max<LONG>(want.cBuffers, 4);
  want.cbBuffer = std::max<LONG>(want.cbBuffer, static_cast<LONG>(std::max<DWORD>(size, 1)));
  want.cbAlign = std::max<LONG>(1, static_cast<LONG>(alignment));
  ALLOCATOR_PROPERTIES actual{};
  hr = pAllocator->SetProperties(&want, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

HRESULT DmoWrapperFilter::StartStreaming() { return m_dmo->AllocateStreamingResources(); }

HRESULT DmoWrapperFilter::StopStreaming() {
  // Flushing first drops what the DMO still holds, so the next run does not begin with the tail of
  // this one.
  m_dmo->Flush();
  m_dmo->FreeStreamingResources();
  return S_OK;
}

// Each turn takes one delivery buffer, which can block until downstream gives one back, and asks
// the DMO to fill it. The loop runs until the DMO reports nothing more, so the last buffer taken
// goes back unused.
HRESULT DmoWrapperFilter::DrainOutput() {
  for (;;) {
    IMediaSample* sample = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    // A pooled sample may still carry its last length, and the length is what tells below whether
    // anything was written.
    sample->SetActualDataLength(0);
    ATL::CComPtr<IMediaBuffer> buffer = BufferOf(sample);
    DMO_OUTPUT_DATA_BUFFER out{buffer, 0, 0, 0};
    DWORD status = 0;
    hr = m_dmo->ProcessOutput(0, 1, &out, &status);
    if (hr != S_OK || sample->GetActualDataLength() <= 0) {
      buffer = nullptr;
      sample->Release();
      return FAILED(hr) ? hr : S_OK;  // S_FALSE: nothing more now
    }
    REFERENCE_TIME start = out.rtTimestamp;
    REFERENCE_TIME stop = start + out.rtTimelength;
    if ((out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIME) != 0) {
      // A start without a duration is passed on with no stop time.
      sample->SetTime(&start, (out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH) != 0 ? &stop : nullptr);
    } else {
      sample->SetTime(nullptr, nullptr);
    }
    sample->SetSyncPoint((out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT) != 0 ? TRUE : FALSE);
    hr = m_pOutput->Deliver(sample);
    buffer = nullptr;
    sample->Release();
    if (FAILED(hr)) return hr;
  }
}

// Replaces the base class's one-in, one-out path, since one input may yield no output or several.
HRESULT DmoWrapperFilter::Receive(IMediaSample* pSample) {
  if (!m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  if (pSample->IsDiscontinuity() == S_OK) {
    m_dmo->Discontinuity(0);
    HRESULT hr = DrainOutput();
    if (FAILED(hr)) return hr;
  }
  REFERENCE_TIME start = 0, stop = 0;
  // GetTime has three outcomes: S_OK gives both times, another success code gives the start alone,
  // and a failure gives neither. The flags tell the DMO which of the values to believe.
  const HRESULT timed = pSample->GetTime(&start, &stop);
  DWORD flags = pSample->IsSyncPoint() == S_OK ? DMO_INPUT_DATA_BUFFERF_SYNCPOINT : 0;
  if (SUCCEEDED(timed)) flags |= DMO_INPUT_DATA_BUFFERF_TIME;
  if (timed == S_OK) flags |= DMO_INPUT_DATA_BUFFERF_TIMELENGTH;
  HRESULT hr = m_dmo->ProcessInput(0, BufferOf(pSample), flags, start, stop - start);
  if (hr == DMO_E_NOTACCEPTING) {
    // The DMO still holds output: take it, then the input goes in.
    if (FAILED(hr = DrainOutput())) return hr;
    hr = m_dmo->ProcessInput(0, BufferOf(pSample), flags, start, stop - start);
  }
  if (FAILED(hr)) return S_OK;  // a buffer the DMO refuses is skipped, as a decoder would
  return DrainOutput();
}

HRESULT DmoWrapperFilter::EndOfStream() {
  if (m_dmo != nullptr && m_pOutput->IsConnected()) {
    m_dmo->Discontinuity(0);
    // The result is dropped on purpose of order: the end of stream must go downstream even when
    // the drain fails.
    DrainOutput();
  }
  return CTransformFilter::EndOfStream();
}

HRESULT DmoWrapperFilter::EndFlush() {
  {
    // Taking the streaming lock waits for a Receive in progress to leave the DMO. It is emptied
    // before the base class ends the flush, so old data cannot follow it downstream.
    CAutoLock lock(&m_csReceive);
    if (m_dmo != nullptr) m_dmo->Flush();
  }
  return CTransformFilter::EndFlush();
}

namespace {

// Made through CoCreateInstance and the compressor categories' monikers, never picked by
// intelligent connection: it is nothing until Init says which DMO it wraps.
const ComClassRegistration kDmoWrapperClass(CLSID_DMOWrapperFilter, L"DMO Wrapper Filter",
                                            &CreateBaseFilter<DmoWrapperFilter>);

}  // namespace

}  // namespace zel_platform
