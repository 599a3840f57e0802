// tees.cpp — the "Infinite Pin Tee" and the "Smart Tee".
#include "dshow/filters/mux/tees.h"

#include <uuids.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"

namespace zel_platform {

namespace {

// Fans one input stream out to several branches, all on the thread that calls the input pin:
// samples, end of stream, flushes and new segments each walk a snapshot of the output list and go
// to the connected pins in list order. Connection depends on the input too, since its media type
// and allocator decide what the outputs offer, and breaking it disconnects them. The base filter
// owns the pins and keeps the run's start time, which stream control needs to place samples on the
// clock. The two derived filters differ only in which outputs they create and when.
const StockFilterRegistration kInfTee({CLSID_InfTee,
                                       L"Infinite Pin Tee Filter",
                                       kMeritDoNotUse,
                                       CLSID_LegacyAmFilterCategory,
                                       {{false, false, false, {{GUID_NULL, GUID_NULL}}},
                                        {true, false, true, {{GUID_NULL, GUID_NULL}}}},
                                       &CreateBaseFilter<InfTee>,
                                       {},
                                       {}});

const StockFilterRegistration kSmartTee({CLSID_SmartTee,
                                         L"Smart Tee",
                                         kMeritDoNotUse,
                                         CLSID_LegacyAmFilterCategory,
                                         {{false, false, false, {{GUID_NULL, GUID_NULL}}},
                                          {true, false, false, {{GUID_NULL, GUID_NULL}}},
                                          {true, false, false, {{GUID_NULL, GUID_NULL}}}},
                                         &CreateBaseFilter<SmartTee>,
                                         {},
                                         {}});

}  // namespace

// ---- Input ------------------------------------------------------------------------------------

TeeInputPin::TeeInputPin(TeeFilter* filter, HRESULT* phr)
    : CBaseInputPin(NAME("tee input"), filter, &filter->m_lock, phr, L"Input"), m_tee(filter) {}

HRESULT TeeInputPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  // Connected outputs pass the type on unchanged: their peers have to take it.
  for (TeeOutputPin* out : m_tee->Outputs()) {
    // QueryAccept refuses with S_FALSE, which is a success code, so the test is against S_OK. With
    // no output connected, any type passes.
    if (out->IsConnected() && out->GetConnected()->QueryAccept(pmt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT TeeInputPin::BreakConnect() {
  // Outputs that depended on the input's type go with it.
  for (TeeOutputPin* out : m_tee->Outputs()) {
    if (!out->IsConnected()) continue;
    IPin* peer = out->GetConnected();
    // GetConnected adds no reference, and the output drops its own in Disconnect, so this one
    // keeps the peer alive until both ends have let go.
    peer->AddRef();
    peer->Disconnect();
    out->Disconnect();
    peer->Release();
  }
  return CBaseInputPin::BreakConnect();
}

STDMETHODIMP TeeInputPin::Receive(IMediaSample* pSample) {
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // The base class answers S_FALSE during a flush, so anything but S_OK ends the call before a
  // branch sees the sample.
  if (hr != S_OK) return hr;
  bool anyAccepted = false;
  bool anyConnected = false;
  for (TeeOutputPin* out : m_tee->Outputs()) {
    if (!out->IsConnected()) continue;
    anyConnected = true;
    // One branch refusing does not stop the others.
    if (out->DeliverSample(pSample) == S_OK) anyAccepted = true;
  }
  // Upstream is told to stop only when every connected branch refused: one of two accepting gives
  // S_OK, both refusing gives S_FALSE, and no connected output gives S_OK, so the source keeps
  // running.
  return (!anyConnected || anyAccepted) ? S_OK : S_FALSE;
}

STDMETHODIMP TeeInputPin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  if (FAILED(hr)) return hr;
  for (TeeOutputPin* out : m_tee->Outputs()) {
    if (out->IsConnected()) out->DeliverEndOfStream();
  }
  return S_OK;
}

STDMETHODIMP TeeInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  // The input starts refusing samples before the branches are flushed, so no new sample follows
  // the flush downstream. The branches' flush then frees a Receive call that is blocked in one of
  // them.
  HRESULT hr = CBaseInputPin::BeginFlush();
  for (TeeOutputPin* out : m_tee->Outputs()) {
    if (out->IsConnected()) out->DeliverBeginFlush();
  }
  return hr;
}

STDMETHODIMP TeeInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  // The reverse order of BeginFlush: the branches leave the flush first, since an input that
  // accepted samples earlier could deliver into a branch that is still flushing.
  for (TeeOutputPin* out : m_tee->Outputs()) {
    if (out->IsConnected()) out->DeliverEndFlush();
  }
  return CBaseInputPin::EndFlush();
}

STDMETHODIMP TeeInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CBasePin::NewSegment(tStart, tStop, dRate);
  for (TeeOutputPin* out : m_tee->Outputs()) {
    if (out->IsConnected()) out->DeliverNewSegment(tStart, tStop, dRate);
  }
  return S_OK;
}

// ---- Outputs ----------------------------------------------------------------------------------

TeeOutputPin::TeeOutputPin(TeeFilter* filter, HRESULT* phr, LPCWSTR name, bool preview, bool controlled)
    : CBaseOutputPin(NAME("tee output"), filter, &filter->m_lock, phr, name),
      m_tee(filter),
      m_preview(preview),
      m_controlled(controlled) {}

STDMETHODIMP TeeOutputPin::StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie) {
  return m_control.StartAt(ptStart, dwCookie);
}
// The send-extra flag is not passed on, so it has no effect on what the gate lets through.
STDMETHODIMP TeeOutputPin::StopAt(const REFERENCE_TIME* ptStop, BOOL, DWORD dwCookie) {
  return m_control.StopAt(ptStop, dwCookie);
}
STDMETHODIMP TeeOutputPin::GetInfo(AM_STREAM_INFO* pInfo) { return m_control.GetInfo(pInfo); }

// The class implements both interfaces for every output, so the constructor's flags decide here
// which are visible. Infinite Pin Tee outputs show seeking only, Capture shows both, and Preview
// leaves both requests to the base class.
STDMETHODIMP TeeOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IMediaSeeking && !m_preview) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_IAMStreamControl && m_controlled) return GetInterface(static_cast<IAMStreamControl*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

IPin* TeeOutputPin::SeekingInput() { return m_tee->Input(); }

HRESULT TeeOutputPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  TeeInputPin* in = m_tee->Input();
  if (!in->IsConnected()) return VFW_E_NOT_CONNECTED;
  // CMediaType equality includes the format block, so the same subtype with another picture size
  // is refused.
  return *pmt == in->CurrentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TeeOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (pMediaType == nullptr) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  TeeInputPin* in = m_tee->Input();
  // VFW_S_NO_MORE_ITEMS is a success code, so callers must compare with S_OK to know that a type
  // was filled in.
  if (!in->IsConnected() || iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  return pMediaType->Set(in->CurrentMediaType());
}

HRESULT TeeOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  if (pPin == nullptr || ppAlloc == nullptr) return E_POINTER;
  // PeekAllocator adds no reference and gives null until upstream has settled on an allocator. In
  // that case, or when the peer refuses the shared one, the base class negotiates as usual.
  IMemAllocator* shared = m_tee->Input()->PeekAllocator();
  if (!m_preview && shared != nullptr) {
    // The very samples go downstream, so downstream gets them read-only from their allocator.
    if (SUCCEEDED(pPin->NotifyAllocator(shared, TRUE))) {
      // The caller's slot holds a counted reference, so the old one is released and the new one
      // counted. The input pin's own reference keeps the allocator alive even if the slot already
      // held it.
      if (*ppAlloc != nullptr) (*ppAlloc)->Release();
      *ppAlloc = shared;
      shared->AddRef();
      return S_OK;
    }
  }
  return CBaseOutputPin::DecideAllocator(pPin, ppAlloc);
}

HRESULT TeeOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  if (pAlloc == nullptr || pProps == nullptr) return E_POINTER;
  ALLOCATOR_PROPERTIES upstream{};
  IMemAllocator* inAlloc = m_tee->Input()->PeekAllocator();
  if (inAlloc != nullptr) inAlloc->GetProperties(&upstream);
  LONG size = upstream.cbBuffer;
  // Without a known upstream buffer size the media type's sample size is used. That is 0 for
  // variable-size samples, which the minimum of 1 below covers.
  if (size <= 0) size = static_cast<LONG>(m_tee->Input()->CurrentMediaType().GetSampleSize());
  // Each value is the largest of what the peer asked for, what upstream uses, and 1. A peer asking
  // for 1 buffer of 0 bytes, with upstream at 4 buffers of 1000, gets 4 of 1000.
  pProps->cbBuffer = std::max<LONG>({pProps->cbBuffer, size, LONG{1}});
  pProps->cBuffers = std::max<LONG>({pProps->cBuffers, upstream.cBuffers, LONG{1}});
  if (pProps->cbAlign <= 0) pProps->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(pProps, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties may succeed and still grant less than was asked, so the granted size is
  // compared.
  return actual.cbBuffer >= pProps->cbBuffer ? S_OK : E_FAIL;
}

HRESULT TeeOutputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  // Reached only once the base class has completed the connection, allocator included, so a failed
  // attempt adds no pin.
  m_tee->OnOutputConnected();
  return S_OK;
}

HRESULT TeeOutputPin::DeliverSample(IMediaSample* pSample) {
  if (m_preview) return DeliverPreviewCopy(pSample);
  if (m_controlled) {
    REFERENCE_TIME start = 0, stop = 0;
    // A sample with a start but no stop time counts as timed too, because GetTime then returns a
    // success code. The gate works in reference time: a run started at 50000000 and a sample at
    // 10000000 give 60000000.
    const bool timed = SUCCEEDED(pSample->GetTime(&start, &stop));
    // A held sample counts as taken: the other outputs go on.
    if (!m_control.Passes(timed, m_tee->StartTime() + start, m_tee, this)) return S_OK;
  }
  return Deliver(pSample);
}

HRESULT TeeOutputPin::DeliverPreviewCopy(IMediaSample* pSample) {
  IMediaSample* copy = nullptr;
  // Preview never holds up capture: with no free buffer the frame is not previewed. The buffer
  // comes through GetDeliveryBuffer, which holds the allocator while a preview renderer that
  // leaves the running graph takes the connection away.
  if (GetDeliveryBuffer(&copy, nullptr, nullptr, AM_GBF_NOWAIT) != S_OK) return S_OK;
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  const LONG length = pSample->GetActualDataLength();
  HRESULT hr = S_OK;
  // A sample longer than the preview buffer is not cut short: the error goes back to Receive,
  // which counts it as this branch refusing.
  if (FAILED(pSample->GetPointer(&from)) || FAILED(copy->GetPointer(&to)) || length < 0 || length > copy->GetSize()) {
    hr = E_UNEXPECTED;
  } else {
    if (length > 0) std::memcpy(to, from, static_cast<size_t>(length));
    copy->SetActualDataLength(length);
    copy->SetTime(nullptr, nullptr);
    copy->SetMediaTime(nullptr, nullptr);
    copy->SetSyncPoint(pSample->IsSyncPoint() == S_OK);
    copy->SetDiscontinuity(pSample->IsDiscontinuity() == S_OK);
    hr = Deliver(copy);
  }
  copy->Release();
  return hr;
}

// ---- The filters ------------------------------------------------------------------------------

TeeFilter::TeeFilter(LPCTSTR name, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(name, pUnk, &m_lock, clsid), m_input(this, phr) {}

TeeFilter::~TeeFilter() {
  for (TeeOutputPin* out : m_outputs) delete out;
}

int TeeFilter::GetPinCount() {
  std::lock_guard<std::mutex> lock(m_pinsLock);
  return static_cast<int>(m_outputs.size()) + 1;
}

CBasePin* TeeFilter::GetPin(int n) {
  if (n == 0) return &m_input;
  std::lock_guard<std::mutex> lock(m_pinsLock);
  // Outputs are numbered from 1 behind the input: with two outputs, 1 and 2 map to elements 0 and
  // 1, and 3 gives null.
  if (n < 0 || n > static_cast<int>(m_outputs.size())) return nullptr;
  return m_outputs[static_cast<size_t>(n - 1)];
}

STDMETHODIMP TeeFilter::Run(REFERENCE_TIME tStart) {
  HRESULT hr = CBaseFilter::Run(tStart);
  CAutoLock state(&m_lock);
  // The start time has a lock of its own so that the streaming thread can read it without waiting
  // for the filter lock, which state changes hold.
  std::lock_guard<std::mutex> hold(m_startLock);
  m_runStart = m_tStart;
  return hr;
}

REFERENCE_TIME TeeFilter::StartTime() {
  std::lock_guard<std::mutex> hold(m_startLock);
  return m_runStart;
}

TeeOutputPin* TeeFilter::AddOutput(LPCWSTR name, bool preview, HRESULT* phr, bool controlled) {
  HRESULT hr = S_OK;
  auto* pin = new (std::nothrow) TeeOutputPin(this, &hr, name, preview, controlled);
  if (pin == nullptr || FAILED(hr)) {
    delete pin;
    // An earlier failure is kept, so a constructor that adds several outputs through one phr
    // reports the first error.
    if (phr != nullptr && SUCCEEDED(*phr)) *phr = pin == nullptr ? E_OUTOFMEMORY : hr;
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(m_pinsLock);
    m_outputs.push_back(pin);
  }
  // A new pin version tells existing pin enumerators that their list is out of date.
  IncrementPinVersion();
  return pin;
}

std::vector<TeeOutputPin*> TeeFilter::Outputs() {
  std::lock_guard<std::mutex> lock(m_pinsLock);
  // Returned by value, so callers deliver without holding the lock. A pin added meanwhile is first
  // seen by the next call.
  return m_outputs;
}

size_t TeeFilter::OutputCount() {
  std::lock_guard<std::mutex> lock(m_pinsLock);
  return m_outputs.size();
}

InfTee::InfTee(LPUNKNOWN pUnk, HRESULT* phr) : TeeFilter(NAME("Infinite Pin Tee"), pUnk, CLSID_InfTee, phr) {
  AddOutput(L"Output1", false, phr);
}

void InfTee::OnOutputConnected() {
  for (TeeOutputPin* out : Outputs()) {
    // One free output is enough, so reconnecting Output1 while Output2 is free adds nothing. The
    // pin now connecting already counts as connected.
    if (!out->IsConnected()) return;
  }
  // Outputs are not removed during the filter's life, so the count plus one is an unused number:
  // with Output1 alone connected, the next is Output2.
  const std::wstring name = L"Output" + std::to_wstring(OutputCount() + 1);
  AddOutput(name.c_str(), false, nullptr);
}

SmartTee::SmartTee(LPUNKNOWN pUnk, HRESULT* phr) : TeeFilter(NAME("Smart Tee"), pUnk, CLSID_SmartTee, phr) {
  // The order fixes the pin numbers, Capture 1 and Preview 2, and has Receive serve Capture before
  // the preview copy is made.
  AddOutput(L"Capture", false, phr, true);
  AddOutput(L"Preview", true, phr);
}

}  // namespace zel_platform
