// bda_transport_info.h — the virtual transport information filter (the catalogue's
// KSCATEGORY_BDA_TRANSPORT_INFORMATION entry): the guide data of the tuned multiplex through
// IGuideData and ITuneRequestInfo, and its IGuideDataEvent connection point. Each interface
// can be switched off on the control surface (TransportInfoSwitches), read at QueryInterface.
//
// The network provider of the same graph calls Tuned after each accepted request. Tuned
// starts the guide event of that multiplex on a thread of the filter's own, which waits the
// multiplex's delay on the platform clock and then calls every advised sink; a newer tune or
// the filter's end cancels a wait still running. m_lock guards the tuned multiplex, the walk
// counter and the sinks; sinks are called outside it.
#pragma once

#include <atlbase.h>
#include <bdatif.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/amfilter.h"
#include "control/bda.h"

namespace zel_platform {

class TransportInfoFilter;

class TransportInfoInputPin : public CBaseInputPin {
 public:
  TransportInfoInputPin(TransportInfoFilter* filter, CCritSec* lock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  STDMETHODIMP Receive(IMediaSample*) override { return S_OK; }  // sections are not parsed
};

class TransportInfoFilter : public CBaseFilter,
                            public IGuideData,
                            public ITuneRequestInfo,
                            public IConnectionPointContainer,
                            public IConnectionPoint {
 public:
  TransportInfoFilter(LPUNKNOWN outer, HRESULT* phr);
  ~TransportInfoFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_input : nullptr; }

  // Out of its graph, nothing is pending any more and no sink stays advised.
  STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;

  // The network provider tuned this graph's front end to frequencyKHz.
  void Tuned(long frequencyKHz);

  // IGuideData
  STDMETHODIMP GetServiceProperties(ITuneRequest* pTuneRequest, IEnumGuideDataProperties** ppEnumProperties) override;
  // ITuneRequestInfo
  STDMETHODIMP GetNextProgram(ITuneRequest* CurrentRequest, ITuneRequest** TuneRequest) override;
  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;
  // IConnectionPoint (IGuideDataEvent)
  STDMETHODIMP GetConnectionInterface(IID* pIID) override;
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  STDMETHODIMP Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
  STDMETHODIMP Unadvise(DWORD dwCookie) override;
  STDMETHODIMP EnumConnections(IEnumConnections** ppEnum) override;

 private:
  struct Sink {
    DWORD cookie;
    ATL::CComPtr<IGuideDataEvent> events;
  };
  void CancelEvent();
  void FireEvent(zel_control::GuideEvent event, int serviceSid);

  CCritSec m_filterLock;
  TransportInfoInputPin m_input;
  std::mutex m_lock;
  std::shared_ptr<const zel_control::Multiplex> m_tuned;  // m_lock
  int m_emptyAnswersLeft = 0;                             // m_lock
  std::vector<Sink> m_sinks;                              // m_lock
  DWORD m_nextCookie = 1;                                 // m_lock
  // The pending guide event: its thread and the event handle that cancels its wait.
  std::thread m_eventThread;
  HANDLE m_cancel = nullptr;
};

}  // namespace zel_platform
