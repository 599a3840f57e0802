// dmo_wrapper.h — the DMO wrapper filter (CLSID_DMOWrapperFilter): a transform filter around
// one DirectX Media Object with one input and one output stream, chosen by
// IDMOWrapperFilter::Init (which creates the DMO; allowed only while no pin is connected).
//
// What it does:
// - Input pin: a type connects when the DMO takes it (SetInputType, test first, then for
//   real); the DMO's type is cleared when the pin disconnects.
// - Output pin: offers the DMO's output types (GetOutputType, after the input type is set),
//   connects with what the DMO takes (SetOutputType); buffers of the DMO's output size.
// - Streaming: each input sample goes to ProcessInput (its times, sync point and, after a
//   discontinuity, Discontinuity first) wrapped as an IMediaBuffer; then ProcessOutput fills
//   delivery buffers until the DMO has nothing more. End of stream is a Discontinuity that
//   drains the DMO before the end of stream goes on; a flush is IMediaObject::Flush.
// - Allocate/FreeStreamingResources when the filter leaves / enters Stopped.
//
// Threads and locks: the transform filter's (m_csFilter for state and connections, m_csReceive
// around streaming). The DMO is called under m_csFilter while types are set and under
// m_csReceive while streaming, so it never sees two threads at once.
#pragma once

#include <dmodshow.h>

#include <atlbase.h>

#include "base/transfrm.h"

namespace zel_platform {

class DmoWrapperFilter : public CTransformFilter, public IDMOWrapperFilter {
 public:
  DmoWrapperFilter(LPUNKNOWN outer, HRESULT* phr);
  ~DmoWrapperFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IDMOWrapperFilter
  STDMETHODIMP Init(REFCLSID clsidDMO, REFCLSID catDMO) override;

  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
  HRESULT BreakConnect(PIN_DIRECTION dir) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;

 private:
  // Delivers what ProcessOutput gives until the DMO has no more.
  HRESULT DrainOutput();

  ATL::CComPtr<IMediaObject> m_dmo;  // set by Init (under m_csFilter)
};

}  // namespace zel_platform
